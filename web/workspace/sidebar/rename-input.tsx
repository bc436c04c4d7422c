// The in-place rename field of a sidebar row. Leaving it submits after a short pause (coming back
// within it cancels the submit), Enter submits at once, Escape cancels; each rename ends once.
import { useEffect, useRef, useState } from "react";

const BLUR_SUBMIT_DELAY_MS = 80;
export const NAME_MAX_LENGTH = 100;

interface RenameInputProps {
  label: string;
  initial: string;
  onSubmit: (value: string) => void;
  onCancel: () => void;
}

export function RenameInput({ label, initial, onSubmit, onCancel }: RenameInputProps) {
  const [value, setValue] = useState(initial);
  const input = useRef<HTMLInputElement>(null);
  const ended = useRef(false);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
    return () => clearTimeout(blurTimer.current);
  }, []);

  const end = (finish: () => void) => {
    clearTimeout(blurTimer.current);
    if (ended.current) return;
    ended.current = true;
    finish();
  };
  const submit = () => end(() => onSubmit(input.current?.value.trim() ?? value.trim()));

  return (
    <input
      ref={input}
      aria-label={label}
      maxLength={NAME_MAX_LENGTH}
      value={value}
      className="hv-sidebar-rename min-w-0 flex-1 rounded border border-hv-accent bg-hv-surface px-1 text-sm"
      onChange={(event) => setValue(event.target.value.slice(0, NAME_MAX_LENGTH))}
      onClick={(event) => event.stopPropagation()}
      onFocus={() => clearTimeout(blurTimer.current)}
      onBlur={() => {
        clearTimeout(blurTimer.current);
        blurTimer.current = setTimeout(submit, BLUR_SUBMIT_DELAY_MS);
      }}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Enter") {
          event.preventDefault();
          submit();
        } else if (event.key === "Escape") {
          event.preventDefault();
          end(onCancel);
        }
      }}
    />
  );
}
