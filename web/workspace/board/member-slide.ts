// After a group's captures are reordered by a drag, each one slides from its old place to its new
// one instead of jumping there. The drop notes where the members stood; the group card, once it
// has laid out the new order, slides them from there.

const SLIDE_MS = 200;
const SLIDE_EASING = "cubic-bezier(0.2, 0, 0, 1)";
const MIN_SHIFT_PX = 1;
// A note the group never used (the reorder was refused before it rendered) is not used later.
const NOTE_LIFETIME_MS = 1000;

const prefersReducedMotion = () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

const membersOf = (group: Element) => [...group.querySelectorAll<HTMLElement>("[data-capture-id]")];

const noted = new Map<string, { at: number; places: Map<string, DOMRect> }>();

/** Notes where the members of the group's card `group` stand, just before a drag reorders them. */
export function noteMemberPlaces(groupId: string, group: Element | null): void {
  if (!group || prefersReducedMotion()) return;
  noted.set(groupId, { at: Date.now(), places: new Map(membersOf(group).map((member) => [member.dataset.captureId!, member.getBoundingClientRect()])) });
}

/** Called by the group card after its members' order changed: each moved member slides from its noted place. */
export function slideMembersFromNotedPlaces(groupId: string, group: Element | null): void {
  const note = noted.get(groupId);
  noted.delete(groupId);
  if (!note || !group || Date.now() - note.at > NOTE_LIFETIME_MS) return;
  for (const member of membersOf(group)) {
    const old = note.places.get(member.dataset.captureId!);
    if (!old) continue;
    const now = member.getBoundingClientRect();
    const dx = old.left - now.left;
    const dy = old.top - now.top;
    if (Math.abs(dx) < MIN_SHIFT_PX && Math.abs(dy) < MIN_SHIFT_PX) continue;
    member.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: "none" }], { duration: SLIDE_MS, easing: SLIDE_EASING });
  }
}
