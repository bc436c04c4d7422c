// The entry module of every window's page. Each step runs once per page load, in this order.
import "./start-crash-reporting";
import "./start-storage-migration";
import "./zod-config";
// Evaluating the store's module creates the application store.
import "./app-store";
import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/index.css";
import { createAppRouter, windowParameter } from "./routes";
import { startAuthClient } from "../settings/account/auth-client";
import { hasCloudSession } from "../settings/account/cloud-session";

// The cloud sign-in client, before the route tree; a build without a cloud service makes none.
void startAuthClient();

// Windows load the entry page by its file name; the route tree knows it as "/".
if (window.location.pathname === "/index.html") {
  window.history.replaceState(window.history.state, "", `/${window.location.search}${window.location.hash}`);
}

const router = createAppRouter({ hasCloudSession, windowParameter: windowParameter(window.location.search) });

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
}
