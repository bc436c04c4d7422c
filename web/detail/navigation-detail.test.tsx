import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useHalviEntity } from "../foundation/data-provider";
import { useNavigationDetail } from "../foundation/navigation-provider";
import { createMemorySearchHistory } from "../foundation/navigation-url";
import { fakeApi } from "../foundation/test-fake-api";
import { TestProviders } from "../foundation/test-providers";
import { makeCapture, makeProject, makeWorkspace } from "../foundation/test-records";
import { stubbedApi } from "../foundation/test-stubbed-api";
import { useOpenCaptureDetail } from "./navigation-detail";

const api = stubbedApi();

describe("the open capture's detail in navigation", () => {
  // The frame's layout reads it, and every reader of the layout renders again when it changes: a
  // new value at each render of navigation rendered most of the page with each change of the records.
  it.each([
    ["no capture open", {}],
    ["a capture open", { capture: "a" }],
  ])("keeps its identity while records it does not show change (%s)", async (_name, search) => {
    api.connect(
      fakeApi({
        workspaces: [makeWorkspace("w1")],
        projects: { w1: [makeProject("p1")] },
        captures: { w1: [makeCapture("a", { title: "Alpha", projectId: "p1" })] },
      }),
    );
    const history = createMemorySearchHistory(search);
    const { result } = renderHook(() => ({ detail: useNavigationDetail(), entity: useHalviEntity() }), {
      wrapper: ({ children }) => (
        <TestProviders client={api.client} history={history} useDetail={useOpenCaptureDetail}>
          {children}
        </TestProviders>
      ),
    });
    await waitFor(() => expect(result.current.entity.projectsLoaded && result.current.entity.capturesLoaded).toBe(true));
    const before = result.current.detail;
    act(() => result.current.entity.setProjects((projects) => [...projects, makeProject("p2")]));
    await waitFor(() => expect(result.current.entity.projects).toHaveLength(2));
    expect(result.current.detail).toBe(before);
  });
});
