// Stand-in until the flow's own view arrives.
export function EmptyView() {
  return <div class="stand-in">EmptyView</div>;
}
