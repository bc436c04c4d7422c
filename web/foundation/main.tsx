// The entry module of every window's page. Each step runs once per page load, in this order.
import "./start-crash-reporting";
import "./start-storage-migration";
// Evaluating the store's module creates the application store.
import "./app-store";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/index.css";
import { ProductAnalytics } from "./product-analytics";
import { ReadinessGate } from "./readiness-gate";
import { ThemeProvider } from "./theme";

// The cloud sign-in client and the route tree join here, in that order, before the first render;
// until the routes exist the root shows the readiness gate of "/".
function Root() {
  return (
    <ThemeProvider>
      <ReadinessGate />
      <ProductAnalytics />
    </ThemeProvider>
  );
}

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
}
