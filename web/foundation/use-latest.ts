// A ref that always holds this render's value: callbacks with a stable identity read the latest
// records and write hooks through it instead of being rebuilt on every change.
import { useRef, type MutableRefObject } from "react";

export function useLatest<T>(value: T): MutableRefObject<T> {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
