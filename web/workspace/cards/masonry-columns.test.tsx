import { render } from "@testing-library/react";
import { useLayoutEffect, useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MasonryColumns } from "./masonry-columns";

// Each card's mounts, with the number of columns around it as it mounted.
const mounts: { id: number; columns: string | null }[] = [];

function Card({ id }: { id: number }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    mounts.push({ id, columns: ref.current!.closest("[data-masonry-columns]")!.getAttribute("data-masonry-columns") });
  }, [id]);
  return <div ref={ref} />;
}

describe("masonry columns", () => {
  beforeEach(() => {
    mounts.length = 0;
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(920); // three columns of 280 with gaps
  });
  afterEach(() => vi.restoreAllMocks());

  it("lays each card out once, in the columns the measured width holds, never first in one", () => {
    const { container } = render(
      <MasonryColumns>
        {Array.from({ length: 7 }, (_, id) => (
          <Card key={id} id={id} />
        ))}
      </MasonryColumns>,
    );
    expect(mounts.map((mount) => mount.id).sort()).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(mounts.every((mount) => mount.columns === "3")).toBe(true);
    const columns = [...container.querySelectorAll("[data-masonry-columns] > div")].map((column) => column.children.length);
    expect(columns).toEqual([3, 2, 2]);
  });
});
