// The first stop of the window for the keyboard: it leads past the sidebar's rows and the capture
// bar to the first card of the main content (or the capture field when there is none). Hidden
// until it has the focus.
export function SkipLink() {
  const skip = () => {
    const main = document.querySelector<HTMLElement>(".hv-main");
    const target = main?.querySelector<HTMLElement>('[data-card-id][tabindex="0"]') ?? main?.querySelector<HTMLElement>("textarea, input");
    target?.focus();
    target?.scrollIntoView({ block: "nearest" });
  };
  return (
    <button type="button" className="hv-skip-link" onClick={skip}>
      Skip to captures
    </button>
  );
}
