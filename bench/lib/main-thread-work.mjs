// The page's main-thread work per keystroke, from a Chromium trace: a key's time to the next frame
// includes the wait for that frame (up to a whole frame interval even on an idle page), and what a
// frame budget holds is the work. For each key: every task the page's main thread ran from the task
// that dispatched its keydown to the end of the frame that showed it (the first frame begun after
// its character was handled), summed; the gaps between them, where the thread waited,
// are left out.

const CATEGORIES = ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'cc'].join(',');

/** Starts tracing `page` (playwright); `stop()` answers the trace's events. */
export async function traceMainThread(page) {
  const session = await page.context().newCDPSession(page);
  const events = [];
  session.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  await session.send('Tracing.start', { categories: CATEGORIES, transferMode: 'ReportEvents' });
  return {
    async stop() {
      const complete = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
      await session.send('Tracing.end');
      await complete;
      await session.detach();
      return events;
    },
  };
}

// The outermost complete events of one thread, in time order, each with the names of the events inside it.
function tasksOf(events) {
  const tasks = [];
  let open = null;
  for (const event of events) {
    if (open && event.ts < open.ts + open.dur) {
      open.inside.push(event);
      continue;
    }
    open = { ts: event.ts, dur: event.dur, name: event.name, inside: [event] };
    tasks.push(open);
  }
  return tasks;
}

const holds = (task, test) => task.inside.some(test);
const isKey = (type) => (event) => event.name === 'EventDispatch' && event.args?.data?.type === type;
const isFrame = (event) => event.name === 'ProxyMain::BeginMainFrame' || event.name === 'WebFrameWidgetImpl::UpdateLifecycle';

/** The main-thread work of each keydown in `events`, in ms, in the order the keys were pressed. */
export function workPerKeystroke(events) {
  const complete = events.filter((event) => event.ph === 'X' && typeof event.dur === 'number');
  // The page's main thread is the one that dispatched the keys.
  const keyEvent = complete.find(isKey('keydown'));
  if (!keyEvent) return [];
  const thread = complete
    .filter((event) => event.pid === keyEvent.pid && event.tid === keyEvent.tid)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const tasks = tasksOf(thread);
  const keyTasks = tasks.map((task, index) => (holds(task, isKey('keydown')) ? index : -1)).filter((index) => index >= 0);
  return keyTasks.flatMap((first, k) => {
    const nextKey = keyTasks[k + 1] ?? tasks.length;
    // The key's character reaches the page as an event of its own after the keydown.
    let typed = first;
    while (typed + 1 < nextKey && !holds(tasks[typed], isKey('keypress'))) typed += 1;
    if (!holds(tasks[typed], isKey('keypress'))) typed = first;
    let frame = typed + 1;
    while (frame < tasks.length && !holds(tasks[frame], isFrame)) frame += 1;
    if (frame >= tasks.length) return [];
    let busy = 0;
    for (let i = first; i <= frame; i += 1) busy += tasks[i].dur;
    return [busy / 1000];
  });
}
