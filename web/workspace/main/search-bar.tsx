// The search bar over the capture list. Typing is held locally and reaches the query a moment after
// the last key, so the address and the search do not change on every letter.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { MagnifierIcon } from "./search-ui";

export const SEARCH_BAR_DELAY_MS = 100;

export interface SearchBarProps {
  inputRef: RefObject<HTMLElement | null>;
  query: string;
  setQuery: (text: string) => void;
  searchLoading: boolean;
  searchResultCount: number;
  onClose: () => void;
  trailing?: ReactNode;
}

export function SearchBar({ inputRef, query, setQuery, searchLoading, searchResultCount, onClose, trailing }: SearchBarProps) {
  const [text, setText] = useState(query);
  const sentRef = useRef(query);
  const timerRef = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // A query changed elsewhere (a no-results button, the address) replaces what is typed.
  useEffect(() => {
    if (query === sentRef.current) return;
    sentRef.current = query;
    clearTimeout(timerRef.current);
    setText(query);
  }, [query]);

  useEffect(() => () => clearTimeout(timerRef.current), []);

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const field = inputRef.current;
      if (field instanceof HTMLInputElement) {
        field.focus();
        field.select();
      }
    });
    return () => cancelAnimationFrame(frame);
  }, [inputRef]);

  const send = (value: string) => {
    sentRef.current = value;
    setQuery(value);
  };
  const onChange = (value: string) => {
    setText(value);
    clearTimeout(timerRef.current);
    // Emptying the field shows everything again at once.
    if (value.trim() === "") send(value);
    else timerRef.current = setTimeout(() => send(value), SEARCH_BAR_DELAY_MS);
  };

  return (
    <div className="hv-search-bar" data-search-bar>
      <span className="text-hv-muted">
        <MagnifierIcon />
      </span>
      <input
        ref={inputRef as RefObject<HTMLInputElement | null>}
        type="text"
        className="hv-search-input"
        placeholder="Search captures..."
        aria-label="Search captures"
        value={text}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          event.stopPropagation();
          event.nativeEvent.stopImmediatePropagation();
          onClose();
        }}
      />
      {searchLoading ? (
        <span className="hv-card-spinner-small" role="status" aria-label="Searching" />
      ) : query.trim() !== "" ? (
        <span className="text-xs text-hv-muted" data-search-count>
          {searchResultCount} {searchResultCount === 1 ? "result" : "results"}
        </span>
      ) : null}
      <button type="button" className="hv-search-close" aria-label="Close search" onClick={onClose}>
        esc
      </button>
      {trailing}
    </div>
  );
}
