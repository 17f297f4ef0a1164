// Paints the stored theme before the page draws anything, so a light-theme
// user never sees a dark flash (and the other way round).
(function () {
  var theme = null;
  try { theme = window.localStorage.getItem("blandify-theme"); } catch (e) { theme = null; }
  if (!theme || theme === "system") {
    theme = window.matchMedia && window.matchMedia("(prefers-color-scheme: light)").matches ? "light" : "dark";
  }
  document.documentElement.setAttribute("data-theme", theme === "light" ? "light" : "dark");
})();
