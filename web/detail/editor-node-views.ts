// The block editor's own views of code blocks (language picker and Copy), callouts (emoji
// palette) and task items (checkbox). Plain DOM rather than React: a long note holds hundreds of
// them, and a React view per block cost seconds to mount and a React commit per keystroke.
import type { Editor, NodeViewRenderer } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { CALLOUT_TYPES, calloutTypeOf } from "./callout-node";
import { CODE_LANGUAGES } from "./note-editor-kit";

const COPIED_FOR_MS = 1_500;

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string): HTMLElementTagNameMap[K] {
  const created = document.createElement(tag);
  if (className) created.className = className;
  return created;
}

function button(label: string, text: string, className?: string): HTMLButtonElement {
  const created = element("button", className);
  created.type = "button";
  created.textContent = text;
  if (label !== text) created.setAttribute("aria-label", label);
  return created;
}

function setAttribute(editor: Editor, getPos: () => number | undefined, name: string, value: unknown) {
  const pos = getPos();
  if (typeof pos === "number") editor.view.dispatch(editor.state.tr.setNodeAttribute(pos, name, value));
}

// The controls are no editable text: the editor neither handles their events nor reads their changes.
function controlsOf(controls: HTMLElement) {
  controls.contentEditable = "false";
  return {
    stopEvent: (event: Event) => controls.contains(event.target as Node),
    ignoreMutation: (mutation: { target: Node }) => controls.contains(mutation.target),
  };
}

// A code block's frame, made once and copied for each block: a long note holds hundreds of blocks.
// Its picker holds only the block's own language until someone reaches for it (pointer or focus):
// copying eleven options into every block was most of the time to show them.
let codeBlockFrame: HTMLElement | null = null;
const OFFERED_LANGUAGES = new Set<string>(CODE_LANGUAGES.map((language) => language.value));

function newCodeBlockFrame(): HTMLElement {
  if (!codeBlockFrame) {
    codeBlockFrame = element("div", "hv-code-block");
    const header = element("div", "hv-code-block-header");
    const select = element("select");
    select.setAttribute("aria-label", "Code language");
    select.append(new Option());
    const pre = element("pre");
    pre.append(element("code"));
    header.append(select, button("Copy", "Copy", "hv-code-copy"));
    codeBlockFrame.append(header, pre);
  }
  return codeBlockFrame.cloneNode(true) as HTMLElement;
}

// A language the picker does not offer (read from a note) is shown as it is written.
const languageLabel = (language: string) => CODE_LANGUAGES.find((offered) => offered.value === language)?.label ?? language;
const languageOption = (language: string) => new Option(languageLabel(language), language);

export const codeBlockView: NodeViewRenderer = ({ node, editor, getPos }) => {
  let current: ProseMirrorNode = node;
  let copiedTimer: ReturnType<typeof setTimeout> | undefined;
  const dom = newCodeBlockFrame();
  const header = dom.querySelector<HTMLElement>(".hv-code-block-header")!;
  const select = header.querySelector("select")!;
  const copy = header.querySelector<HTMLButtonElement>(".hv-code-copy")!;
  const code = dom.querySelector("code")!;
  const language = () => (current.attrs.language as string | null) ?? "";
  let offering = false;

  const showLanguage = () => {
    const shown = language();
    if (!offering) {
      // The frame's one option, named for the block's language.
      const only = select.options[0]!;
      only.text = languageLabel(shown);
      only.value = shown;
    } else if (![...select.options].some((option) => option.value === shown)) select.add(languageOption(shown));
    select.value = shown;
  };
  const offerLanguages = () => {
    if (offering) return;
    offering = true;
    select.replaceChildren(...CODE_LANGUAGES.map((offered) => new Option(offered.label, offered.value)));
    if (!OFFERED_LANGUAGES.has(language())) select.add(languageOption(language()));
    select.value = language();
  };
  showLanguage();
  // Before the picker opens: a press opens it, and the keys that open it come after focus.
  select.addEventListener("pointerdown", offerLanguages);
  select.addEventListener("focus", offerLanguages);

  select.addEventListener("change", () => setAttribute(editor, getPos, "language", select.value || null));
  copy.addEventListener("click", () => {
    void navigator.clipboard.writeText(current.textContent).then(() => {
      copy.textContent = "Copied!";
      clearTimeout(copiedTimer);
      copiedTimer = setTimeout(() => (copy.textContent = "Copy"), COPIED_FOR_MS);
    });
  });

  return {
    dom,
    contentDOM: code,
    ...controlsOf(header),
    update(updated) {
      if (updated.type !== current.type) return false;
      current = updated;
      showLanguage();
      return true;
    },
    destroy: () => clearTimeout(copiedTimer),
  };
};

export const calloutView: NodeViewRenderer = ({ node, editor, getPos }) => {
  let current: ProseMirrorNode = node;
  const dom = element("div", "hv-callout");
  const emoji = element("div", "hv-callout-emoji");
  const toggle = button("", "");
  const content = element("div", "hv-callout-content");
  emoji.append(toggle);
  dom.append(emoji, content);
  let palette: HTMLElement | null = null;

  const show = (shown: ProseMirrorNode) => {
    const type = CALLOUT_TYPES.find((entry) => entry.type === calloutTypeOf(shown.attrs.calloutType as string))!;
    dom.dataset.calloutType = type.type;
    toggle.textContent = type.emoji;
    toggle.dataset.tooltip = type.label;
    toggle.setAttribute("aria-label", `${type.label} callout`);
  };
  show(node);

  const onOutsidePress = (event: MouseEvent) => {
    if (!emoji.contains(event.target as Node)) closePalette();
  };
  const onEscape = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    closePalette();
  };
  function closePalette() {
    palette?.remove();
    palette = null;
    delete dom.dataset.paletteOpen;
    document.removeEventListener("mousedown", onOutsidePress);
    document.removeEventListener("keydown", onEscape);
  }
  function openPalette() {
    palette = element("div", "hv-callout-palette");
    palette.setAttribute("role", "menu");
    for (const type of CALLOUT_TYPES) {
      const choice = button(type.label, type.emoji);
      choice.setAttribute("role", "menuitem");
      choice.dataset.tooltip = type.label;
      choice.addEventListener("click", () => {
        setAttribute(editor, getPos, "calloutType", type.type);
        closePalette();
      });
      palette.append(choice);
    }
    emoji.append(palette);
    dom.dataset.paletteOpen = "";
    document.addEventListener("mousedown", onOutsidePress);
    document.addEventListener("keydown", onEscape);
  }
  toggle.addEventListener("click", () => (palette ? closePalette() : openPalette()));

  const controls = controlsOf(emoji);
  return {
    dom,
    contentDOM: content,
    ...controls,
    // The palette's mark on the callout is the view's own, not a change of the note.
    ignoreMutation: (mutation) =>
      controls.ignoreMutation(mutation) || (mutation.target === dom && mutation.type === "attributes" && mutation.attributeName === "data-palette-open"),
    update(updated) {
      if (updated.type !== current.type) return false;
      current = updated;
      show(updated);
      return true;
    },
    destroy: closePalette,
  };
};

// A task item's row, made once and copied for each item, as the code block's frame is: the task
// item extension's own view built every row from parts and parsed its hidden label's inline style
// anew, the largest share of the time to draw a long note's blocks.
let taskItemFrame: HTMLLIElement | null = null;
const VISUALLY_HIDDEN = "position:absolute;width:1px;height:1px;padding:0;margin:-1px;overflow:hidden;clip:rect(0,0,0,0);white-space:nowrap;border:0";

function newTaskItemFrame(): HTMLLIElement {
  if (!taskItemFrame) {
    taskItemFrame = element("li");
    const label = element("label");
    label.contentEditable = "false";
    const checkbox = element("input");
    checkbox.type = "checkbox";
    const hidden = element("span");
    hidden.style.cssText = VISUALLY_HIDDEN;
    label.append(checkbox, hidden);
    taskItemFrame.append(label, element("div"));
  }
  return taskItemFrame.cloneNode(true) as HTMLLIElement;
}

// The checkbox's name for screen readers, in the task item extension's words, after the item's own
// text (its first block) rather than all of its nested items' too.
const checkboxLabel = (item: ProseMirrorNode) => `Task item checkbox for ${item.firstChild?.textContent || "empty task item"}`;

export const taskItemView: NodeViewRenderer = ({ node, editor, getPos, HTMLAttributes }) => {
  const dom = newTaskItemFrame();
  const checkbox = dom.querySelector("input")!;
  const hiddenLabel = dom.querySelector("span")!;
  const content = dom.lastElementChild as HTMLElement;
  // The item's rendered attributes: its checked state as data-checked, all a task item renders.
  for (const [name, value] of Object.entries(HTMLAttributes)) if (value !== null && value !== undefined) dom.setAttribute(name, String(value));

  const show = (shown: ProseMirrorNode) => {
    const checked = Boolean(shown.attrs.checked);
    dom.dataset.checked = String(checked);
    checkbox.checked = checked;
    const label = checkboxLabel(shown);
    checkbox.setAttribute("aria-label", label);
    hiddenLabel.textContent = label;
  };
  show(node);

  // A press on the checkbox leaves the caret where it is.
  checkbox.addEventListener("mousedown", (event) => event.preventDefault());
  checkbox.addEventListener("change", () => {
    const { checked } = checkbox;
    if (!editor.isEditable) {
      checkbox.checked = !checked;
      return;
    }
    editor
      .chain()
      .focus(undefined, { scrollIntoView: false })
      .command(({ tr }) => {
        const pos = getPos();
        const current = typeof pos === "number" ? tr.doc.nodeAt(pos) : null;
        if (typeof pos !== "number" || !current) return false;
        tr.setNodeMarkup(pos, undefined, { ...current.attrs, checked });
        return true;
      })
      .run();
  });

  return {
    dom,
    contentDOM: content,
    update(updated) {
      if (updated.type !== node.type) return false;
      show(updated);
      return true;
    },
  };
};
