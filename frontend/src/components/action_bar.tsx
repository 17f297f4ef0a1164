// Stand-in until the flow's own action bar arrives.
import { StatusLine } from "./status_line";

export function ActionBar() {
  return (
    <footer class="stand-in">
      <span>Originals untouched</span>
      <StatusLine />
    </footer>
  );
}
