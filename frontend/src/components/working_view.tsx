// Stand-in until the flow's own view arrives.
export function WorkingView() {
  return <div class="stand-in">WorkingView</div>;
}
