// Keeps a failing part of the window from taking the rest with it. The compact form stands in for
// one region (sidebar, inbox, main content); the full form for the whole frame.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { reportErrorOnce } from "./crash-reporting";

export interface ErrorBoundaryProps {
  children: ReactNode;
  /** Names the region on the fallback's element. */
  name?: string;
  compact?: boolean;
  /** Shown instead of the built-in message once a child fails. */
  fallback?: ReactNode;
}

interface ErrorBoundaryState {
  error: unknown;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { error: error ?? new Error("Unknown error") };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    reportErrorOnce(error);
    console.error("[ErrorBoundary]", error, info.componentStack);
  }

  private readonly retry = () => this.setState({ error: null });

  override render(): ReactNode {
    if (!this.state.error) return this.props.children;
    if (this.props.fallback !== undefined) return this.props.fallback;
    const message = this.state.error instanceof Error ? this.state.error.message : String(this.state.error);
    if (this.props.compact) {
      return (
        <div
          role="alert"
          className="flex h-full min-w-0 flex-col items-center justify-center gap-2 p-4 text-center text-xs text-hv-muted"
          data-region-error={this.props.name}
        >
          <p className="font-medium text-hv-fg">Something went wrong</p>
          <button type="button" className="rounded border border-hv-border px-2 py-1 hover:bg-hv-highlight" onClick={this.retry}>
            Retry
          </button>
        </div>
      );
    }
    return (
      <div role="alert" className="flex h-full flex-col items-center justify-center gap-2 bg-hv-bg p-6 text-center text-hv-fg">
        <p className="text-base font-semibold">Something went wrong</p>
        <p className="text-sm text-hv-muted">{message || "An unexpected error occurred."}</p>
        <button type="button" className="mt-2 rounded border border-hv-border px-3 py-1 text-sm hover:bg-hv-highlight" onClick={this.retry}>
          Try again
        </button>
      </div>
    );
  }
}
