// The page's frame: header, canvas (one of three views), action bar, and
// above them the drawer, the drag overlay, the welcome and the dialog, the
// dialog topmost.
import { useEffect } from "preact/hooks";
import { ActionBar } from "./components/action_bar";
import { Dialog } from "./components/dialog";
import { DragOverlay } from "./components/drag_overlay";
import { EmptyView } from "./components/empty_view";
import { Header } from "./components/header";
import { ErrorNotice } from "./components/notice";
import { ResultsView } from "./components/results_view";
import { SettingsDrawer } from "./components/settings_drawer";
import { WelcomeDialog } from "./components/welcome_dialog";
import { WorkingView } from "./components/working_view";
import { installDragOverlay } from "./drag";
import { installKeyboard } from "./keyboard";
import { queue, results } from "./state/page";
import { startUp } from "./state/startup";

export type View = "empty" | "working" | "results";

// Results win over the queue; an empty queue without results is the empty view.
export function currentView(queueLength: number, resultsLength: number): View {
  if (resultsLength > 0) return "results";
  return queueLength === 0 ? "empty" : "working";
}

export function App() {
  useEffect(() => {
    const stops = [installKeyboard(), installDragOverlay(), startUp()];
    return () => stops.forEach((stop) => stop());
  }, []);

  const view = currentView(queue.value.length, results.value.length);
  return (
    <>
      <div class={`frame frame-${view}`}>
        <Header />
        <main class="canvas">
          <ErrorNotice />
          {view === "empty" && <EmptyView />}
          {view === "working" && <WorkingView />}
          {view === "results" && <ResultsView />}
        </main>
        {view === "working" && <ActionBar />}
      </div>
      <SettingsDrawer />
      <DragOverlay />
      <WelcomeDialog />
      <Dialog />
    </>
  );
}
