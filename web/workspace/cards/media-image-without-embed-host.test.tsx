// A build whose embed host is empty has no YouTube player: the picture stays and its play button
// opens the video's page in the system browser.
import { fireEvent, render, screen } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { openExternal } from "../../foundation/shell-utils";
import { MediaImage } from "./media-player";

vi.mock("../../foundation/build-settings", async (original) => ({ ...(await original<object>()), youtubeEmbedHost: "" }));
vi.mock("../../foundation/shell-utils", () => ({ openExternal: vi.fn(() => Promise.resolve(true)) }));

test("without an embed host, a YouTube picture's play button opens the video's page and keeps the picture", () => {
  const { container } = render(
    <MediaImage imageUrl="/poster.png" videoUrl="https://www.youtube.com/embed/talk_42" captureUrl="https://www.youtube.com/watch?v=talk_42" alt="A talk" />,
  );
  fireEvent.click(screen.getByRole("button", { name: "Play video" }));
  expect(vi.mocked(openExternal)).toHaveBeenCalledWith("https://www.youtube.com/watch?v=talk_42");
  expect(container.querySelector("iframe")).toBeNull();
  expect(container.querySelector("img")?.getAttribute("src")).toBe("/poster.png");
  expect(screen.queryByRole("dialog")).toBeNull();
});
