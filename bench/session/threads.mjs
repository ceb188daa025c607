// Per-thread CPU of a process from /proc, for the session benchmarks' profiles.
import fs from 'node:fs';
import { CLOCK_TICKS } from '../../tools/technician/session.mjs';

// CPU ticks (utime + stime) of each thread of `pid` so far, by thread id, with its name.
export function threadTicks(pid) {
  const out = new Map();
  let tids = [];
  try { tids = fs.readdirSync(`/proc/${pid}/task`); } catch { return out; }
  for (const tid of tids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      out.set(tid, { name, ticks: Number(f[11]) + Number(f[12]) });
    } catch {}  // the thread ended meanwhile
  }
  return out;
}

// The threads' cores between two threadTicks() readings `seconds` apart (with `seconds` 1: their
// CPU-seconds), grouped by thread name, busiest first: [[name, cores, count]]. A thread that ended
// between the readings is not in them.
export function threadCores(before, after, seconds) {
  const byName = new Map();
  for (const [tid, a] of after) {
    const used = (a.ticks - (before.get(tid)?.ticks ?? 0)) / CLOCK_TICKS / seconds;
    const g = byName.get(a.name) || { cores: 0, count: 0 };
    g.cores += used;
    g.count += 1;
    byName.set(a.name, g);
  }
  return [...byName].map(([name, g]) => [name, g.cores, g.count]).sort((x, y) => y[1] - x[1]);
}
