// The inbox list in blocks of cards. A block far from the visible part of the list is an empty box
// of its last measured height, so an inbox of hundreds of captures opens, scrolls and changes its
// selection with only the cards around the view mounted.
import { startTransition, useEffect, useRef, useState, type ReactNode } from "react";
import type { Capture } from "../../foundation/records";

export const INBOX_BLOCK_SIZE = 10;
/** A card with a two-line excerpt; a block never shown yet is reserved at this height per card. */
const ESTIMATED_CARD_HEIGHT = 76;
/** Blocks this far above or below the view are mounted before they scroll in. */
const NEAR_MARGIN = "600px 0px";
/** Mounted from the start, so the list's top never flashes empty on opening. */
const BLOCKS_AT_START = 3;

type NearListener = (near: boolean) => void;

export function inboxBlocks<T>(list: readonly T[], size = INBOX_BLOCK_SIZE): T[][] {
  const blocks: T[][] = [];
  for (let start = 0; start < list.length; start += size) blocks.push(list.slice(start, start + size));
  return blocks;
}

/** One observer for the list, rooted at its scroll box, telling each block whether it is near. */
function useNearObserver(root: HTMLElement | null) {
  const listeners = useRef(new Map<Element, NearListener>());
  const [observer, setObserver] = useState<IntersectionObserver | null>(null);
  useEffect(() => {
    if (!root || typeof IntersectionObserver === "undefined") return;
    const made = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) listeners.current.get(entry.target)?.(entry.isIntersecting);
      },
      { root, rootMargin: NEAR_MARGIN },
    );
    setObserver(made);
    return () => made.disconnect();
  }, [root]);
  return { observer, listeners: listeners.current };
}

interface BlockProps {
  captures: Capture[];
  startsNear: boolean;
  /** A card being dragged stays mounted, or its drag would never end. */
  pinned: boolean;
  near: ReturnType<typeof useNearObserver>;
  renderCard: (capture: Capture) => ReactNode;
}

function InboxBlock({ captures, startsNear, pinned, near: { observer, listeners }, renderCard }: BlockProps) {
  const ref = useRef<HTMLDivElement>(null);
  // The height is taken as the cards leave, so the box left in their place keeps the list's length.
  const [view, setView] = useState<{ near: boolean; height: number | null }>({ near: startsNear, height: null });

  useEffect(() => {
    const element = ref.current;
    if (!element || !observer) return;
    // A transition: the cards of a block coming near are made between frames, never in one long task.
    listeners.set(element, (near) => {
      const height = near ? null : element.offsetHeight;
      startTransition(() => setView((was) => (was.near === near ? was : { near, height: height ?? was.height })));
    });
    observer.observe(element);
    return () => {
      listeners.delete(element);
      observer.unobserve(element);
    };
  }, [observer, listeners]);

  // Until the observer is made, a block not near from the start waits as a box too: making every
  // card of a list just mounted would be the very long task the blocks are for.
  if (!view.near && !pinned && typeof IntersectionObserver !== "undefined") {
    const height = view.height ?? captures.length * ESTIMATED_CARD_HEIGHT;
    return <div ref={ref} style={{ height }} aria-hidden data-inbox-block="placeholder" />;
  }
  return (
    <div ref={ref} data-inbox-block="cards">
      {captures.map(renderCard)}
    </div>
  );
}

export interface InboxBlockListProps {
  captures: readonly Capture[];
  /** The scroll box the blocks are near to, or not. */
  scrollRoot: HTMLElement | null;
  pinnedId: string | null;
  renderCard: (capture: Capture) => ReactNode;
}

export function InboxBlockList({ captures, scrollRoot, pinnedId, renderCard }: InboxBlockListProps) {
  const near = useNearObserver(scrollRoot);
  return inboxBlocks(captures).map((block, index) => (
    <InboxBlock
      // By position: a block keeps its measured height while captures move through it.
      key={index}
      captures={block}
      startsNear={index < BLOCKS_AT_START}
      pinned={pinnedId !== null && block.some((capture) => capture.id === pinnedId)}
      near={near}
      renderCard={renderCard}
    />
  ));
}
