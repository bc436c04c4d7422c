import { afterEach, describe, expect, test } from "vitest";
import { setApiOrigin } from "../../foundation/api-origin";
import { displayMediaUrl, faviconUrlFor, isXVideo, videoProxyUrl, webUrlOrNull, youtubeEmbedUrl } from "./media-urls";

afterEach(() => setApiOrigin(""));

describe("media URLs", () => {
  test.each([
    ["https://cdn.example.com/a.png", "http://127.0.0.1:4000/api/image-proxy?url=https%3A%2F%2Fcdn.example.com%2Fa.png"],
    ["http://127.0.0.1:9000/p.png", "http://127.0.0.1:9000/p.png"],
    ["http://192.168.1.4/p.png", "http://192.168.1.4/p.png"],
    ["http://127.0.0.1:4000/api/uploads/a.png", "http://127.0.0.1:4000/api/uploads/a.png"],
    ["/api/uploads/a.png", "/api/uploads/a.png"],
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["ftp://files.example.com/a.png", "ftp://files.example.com/a.png"],
    ["", null],
  ])("displayMediaUrl(%s)", (url, expected) => {
    setApiOrigin("http://127.0.0.1:4000");
    expect(displayMediaUrl(url)).toBe(expected);
  });

  test("X's videos go through the video proxy; other videos play as they are", () => {
    setApiOrigin("http://127.0.0.1:4000");
    expect(videoProxyUrl("https://video.twimg.com/ext_tw_video/1/a.mp4")).toBe(
      "http://127.0.0.1:4000/api/video-proxy?url=https%3A%2F%2Fvideo.twimg.com%2Fext_tw_video%2F1%2Fa.mp4",
    );
    expect(videoProxyUrl("https://media.example.com/a.mp4")).toBe("https://media.example.com/a.mp4");
    expect(isXVideo("https://pbs.twimg.com/amplify_video_thumb/1/a.jpg")).toBe(true);
    expect(isXVideo("https://pbs.twimg.com/media/a.jpg")).toBe(false);
  });

  test.each([
    ["https://www.youtube.com/embed/abc_123", "https://www.youtube-nocookie.com/embed/abc_123?autoplay=1"],
    ["https://youtube.com/embed/abc?start=30", "https://www.youtube-nocookie.com/embed/abc?start=30&autoplay=1"],
    ["http://www.youtube.com/embed/abc", null],
    ["https://evil.example/?u=youtube.com/embed/abc", null],
    ["https://www.youtube.com.evil.example/embed/abc", null],
    ["https://www.youtube.com/embed/abc/../../x", null],
    ["https://www.youtube.com/watch?v=abc", null],
  ])("youtubeEmbedUrl(%s)", (url, expected) => expect(youtubeEmbedUrl(url, "www.youtube-nocookie.com")).toBe(expected));

  test("a build without an embed host has no embeds", () => expect(youtubeEmbedUrl("https://www.youtube.com/embed/abc", "")).toBeNull());

  test("preview addresses count only as absolute web URLs; the favicon falls back to the host's", () => {
    expect(webUrlOrNull("javascript:alert(1)")).toBeNull();
    expect(webUrlOrNull("//cdn.example.com/a.png")).toBeNull();
    expect(faviconUrlFor({ faviconUrl: "https://a.example/icon.png" })).toBe("https://a.example/icon.png");
    expect(faviconUrlFor({ faviconUrl: "data:text/html,x", hostname: "a.example" })).toBe(
      "https://www.google.com/s2/favicons?domain=a.example&sz=32",
    );
    expect(faviconUrlFor(null)).toBeNull();
  });
});
