import { render } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { useFocusTrap } from "./use-focus-trap";

function Dialog({ empty = false }: { empty?: boolean }) {
  const [open, setOpen] = useState(false);
  const ref = useFocusTrap<HTMLDivElement>(open);
  return (
    <>
      <button onClick={() => setOpen(true)}>open</button>
      <div ref={ref} data-testid="dialog">
        {empty ? (
          <p>nothing to focus</p>
        ) : (
          <>
            <a href="#a">first</a>
            <button disabled>disabled</button>
            <span tabIndex={-1}>skipped</span>
            <button onClick={() => setOpen(false)}>last</button>
          </>
        )}
      </div>
    </>
  );
}

describe("useFocusTrap", () => {
  it("focuses the first item, wraps Tab both ways and gives the focus back on close", async () => {
    const user = userEvent.setup();
    const view = render(<Dialog />);
    const opener = view.getByText("open");
    await user.click(opener);
    expect(document.activeElement).toBe(view.getByText("first"));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(view.getByText("last"));
    await user.tab();
    expect(document.activeElement).toBe(view.getByText("first"));
    await user.click(view.getByText("last"));
    expect(document.activeElement).toBe(opener);
  });

  it("without focusable items focuses the container and leaves Tab alone", async () => {
    const user = userEvent.setup();
    const view = render(<Dialog empty />);
    await user.click(view.getByText("open"));
    const dialog = view.getByTestId("dialog");
    expect(document.activeElement).toBe(dialog);
    const tab = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    dialog.dispatchEvent(tab);
    expect(tab.defaultPrevented).toBe(false);
  });
});
