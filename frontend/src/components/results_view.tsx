// Stand-in until the flow's own view arrives.
export function ResultsView() {
  return <div class="stand-in">ResultsView</div>;
}
