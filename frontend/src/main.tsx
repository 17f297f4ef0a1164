// The page's entry: the wire's window hooks first, then the page itself.
import { render } from "preact";
import "@fontsource/nunito/latin-400.css";
import "./styles.css";
import { installWindowHooks } from "./wire";
import { App } from "./app";

installWindowHooks();
render(<App />, document.getElementById("app")!);
