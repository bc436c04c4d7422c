// Where a long task's time goes, from a Chromium trace (browser.startTracing with TRACE_CATEGORIES):
// the longest task of the page's main thread, its time by kind of work (self time, so
// nested events are not counted twice), and the scripts it ran. Each task also has its time on the
// CPU (the trace's thread time): on a loaded machine a task's length is mostly waiting for a core,
// and its CPU time is what a change to the page's work moves.

export const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink.user_timing'];

// Kinds whose data name the script they ran.
const SCRIPT_EVENTS = new Set(['FunctionCall', 'TimerFire', 'FireAnimationFrame', 'EventDispatch', 'v8.callFunction']);

function mainThread(events) {
  const named = events.find((event) => event.name === 'thread_name' && event.args?.name === 'CrRendererMain');
  return named && { pid: named.pid, tid: named.tid };
}

const scriptName = (event) => {
  const data = event.args?.data ?? {};
  const where = data.url ? `${data.url.replace(/^.*\//, '')}:${data.lineNumber ?? '?'}` : '';
  return [event.name, data.type, data.functionName, where].filter(Boolean).join(' ');
};

// When the page last set the user timing mark `name` (performance.mark), in trace time; null if never.
function lastMark(events, name) {
  const marks = events.filter((event) => event.name === name && event.cat?.includes('blink.user_timing'));
  return marks.length > 0 ? Math.max(...marks.map((event) => event.ts)) : null;
}

/**
 * The longest task on the page's main thread in the trace, with its self time by event name and the
 * scripts it ran, longest first. With `after`, only the tasks that end after the page's last mark of
 * that name (all of them when it set none). Null when the trace has no such task.
 */
export function longestTaskBreakdown(trace, { after } = {}) {
  const events = trace.traceEvents ?? trace;
  const thread = mainThread(events);
  if (!thread) return null;
  const own = events
    .filter((event) => event.ph === 'X' && event.pid === thread.pid && event.tid === thread.tid && typeof event.dur === 'number')
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const markedAt = after ? lastMark(events, after) : null;
  const tasks = own.filter((event) => event.name === 'RunTask' && (markedAt === null || event.ts + event.dur >= markedAt));
  if (tasks.length === 0) return null;
  // Every task over a frame's length, as [ms after the first task, ms long, ms on the CPU], to tell
  // which frame it was.
  const frameMs = 1000 / 60;
  const cpuMs = (event) => (typeof event.tdur === 'number' ? event.tdur / 1000 : NaN);
  const longTasks = tasks.filter((event) => event.dur / 1000 > frameMs).map((event) => [(event.ts - tasks[0].ts) / 1000, event.dur / 1000, cpuMs(event)]);
  const task = tasks.reduce((longest, event) => (event.dur > longest.dur ? event : longest));
  const end = task.ts + task.dur;
  const inside = own.filter((event) => event !== task && event.ts >= task.ts && event.ts + event.dur <= end);

  // Self time: each event's duration less that of the events directly inside it.
  const selfByName = new Map();
  const scripts = new Map();
  const open = [{ event: task, children: 0 }];
  const close = (entry) => {
    const self = entry.event.dur - entry.children;
    selfByName.set(entry.event.name, (selfByName.get(entry.event.name) ?? 0) + self);
  };
  for (const event of inside) {
    while (open.length > 1 && event.ts >= open.at(-1).event.ts + open.at(-1).event.dur) close(open.pop());
    open.at(-1).children += event.dur;
    open.push({ event, children: 0 });
    if (SCRIPT_EVENTS.has(event.name)) {
      const name = scriptName(event);
      scripts.set(name, (scripts.get(name) ?? 0) + event.dur);
    }
  }
  while (open.length > 0) close(open.pop());

  const inMs = (entries) => [...entries].map(([name, us]) => ({ name, ms: us / 1000 })).sort((a, b) => b.ms - a.ms);
  return { ms: task.dur / 1000, cpuMs: cpuMs(task), atMs: (task.ts - tasks[0].ts) / 1000, longTasks, byName: inMs(selfByName), scripts: inMs(scripts) };
}

/** The breakdown as indented lines: the kinds of work and the scripts above `minMs`. */
export function formatBreakdown(breakdown, { minMs = 1, indent = '    ' } = {}) {
  if (!breakdown) return [`${indent}(no task in the trace)`];
  const rows = (list) => list.filter((row) => row.ms >= minMs).map((row) => `${indent}  ${row.ms.toFixed(1).padStart(7)} ms  ${row.name}`);
  const timeline = breakdown.longTasks.map(([at, ms, cpu]) => `${ms.toFixed(0)} (${cpu.toFixed(0)}) at ${at.toFixed(0)}`).join(', ');
  return [
    `${indent}tasks over a frame (ms long (ms on the CPU) at ms after the first task): ${timeline}`,
    `${indent}most CPU in one task: ${Math.max(0, ...breakdown.longTasks.map(([, , cpu]) => cpu)).toFixed(1)} ms`,
    `${indent}longest task ${breakdown.ms.toFixed(1)} ms (${breakdown.cpuMs.toFixed(1)} ms on the CPU) at ${breakdown.atMs.toFixed(0)} ms, self time by kind:`,
    ...rows(breakdown.byName),
    `${indent}scripts in it:`,
    ...rows(breakdown.scripts),
  ];
}
