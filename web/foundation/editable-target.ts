// Where typing belongs to a field: the input guard, the shortcuts and the context-menu rule ask this.

export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  const element = elementOf(target);
  if (!element) return false;
  if (element.tagName === "INPUT" || element.tagName === "TEXTAREA" || element.tagName === "SELECT") return true;
  return element.closest('[contenteditable]:not([contenteditable="false"]), [data-capture-form]') !== null;
}

/** Narrower than an editable target: text fields and editable regions only (no select, no capture form). */
export function isTextEntryTarget(target: EventTarget | null | undefined): boolean {
  const element = elementOf(target);
  if (!element) return false;
  if (element.tagName === "INPUT" || element.tagName === "TEXTAREA") return true;
  return element.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/** True inside the rich-text editor, where its own keys (Cmd+K for links, say) win. */
export function isInsideEditor(target: EventTarget | null | undefined): boolean {
  return elementOf(target)?.closest('[data-notion-editor="true"]') != null;
}

// Selection events target text nodes; their parent element is what counts.
function elementOf(target: EventTarget | null | undefined): Element | null {
  if (!target || typeof (target as Node).nodeType !== "number") return null;
  const node = target as Node;
  if (node.nodeType === 1) return node as Element;
  return node.nodeType === 3 ? node.parentElement : null;
}
