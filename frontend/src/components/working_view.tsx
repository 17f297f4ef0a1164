// The working view: the cleanup style on top, the queued files below.
import { FileList } from "./file_list";
import { PresetBar } from "./preset_bar";
import "../styles/flow.css";

export function WorkingView() {
  return (
    <div class="working-view">
      <PresetBar />
      <FileList />
    </div>
  );
}
