// The emoji tab: emoji-mart's own picker element, mounted in a ref (its React wrapper does not take
// React 19). The picker and its data set load on first use; the data is handed over so the picker
// never fetches it from the network.
import { useEffect, useRef } from "react";
import { useLatest } from "../../foundation/use-latest";

interface PickedEmoji {
  native?: string;
}

export function EmojiPicker({ onPick }: { onPick: (native: string) => void }) {
  const host = useRef<HTMLDivElement>(null);
  const latest = useLatest({ onPick });

  useEffect(() => {
    let cancelled = false;
    let element: HTMLElement | null = null;
    void Promise.all([import("emoji-mart"), import("@emoji-mart/data")]).then(([{ Picker }, data]) => {
      if (cancelled || !host.current) return;
      element = new Picker({
        data: data.default,
        set: "native",
        perLine: 7,
        previewPosition: "none",
        skinTonePosition: "search",
        maxFrequentRows: 2,
        autoFocus: true,
        theme: "light",
        onEmojiSelect: (emoji: PickedEmoji) => {
          if (emoji.native) latest.current.onPick(emoji.native);
        },
      }) as unknown as HTMLElement;
      host.current.appendChild(element);
    });
    return () => {
      cancelled = true;
      element?.remove();
    };
  }, [latest]);

  return <div ref={host} data-emoji-picker className="min-h-[360px] min-w-[300px]" />;
}
