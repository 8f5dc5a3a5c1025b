// The console page in headless Chromium against `pvxctl console` on the virtual machine with
// two light boards: start with homing, a waited move watched in the page and plotted, a held
// jog button, a lit ring, the safety tripped, a light board closed, the downloads, an unplugged
// and replugged controller, the tablet layout. What the page shows is checked against the
// library (a status query through --connect) and against the frames the virtual controller
// recorded.
//
//   node browser_test.js PVXCTL NODE_DIR OUT_DIR
//   (NODE_DIR holds node_modules/playwright-core; OUT_DIR receives the screenshots)
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [pvxctlArg, nodeDir, outDir] = process.argv.slice(2);
const pvxctl = pvxctlArg && path.resolve(pvxctlArg);
if (!pvxctlArg || !nodeDir || !outDir) {
  console.error('usage: node browser_test.js PVXCTL NODE_DIR OUT_DIR');
  process.exit(2);
}
const { chromium } = require(path.join(path.resolve(nodeDir), 'node_modules', 'playwright-core'));

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) {
    passed += 1;
    console.log(`ok   ${name}${detail ? ' - ' + detail : ''}`);
  } else {
    failed += 1;
    console.log(`FAIL ${name}${detail ? ' - ' + detail : ''}`);
  }
}

function which(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir, name);
    if (fs.existsSync(p)) return p;
  }
  return null;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls an async condition every 20 ms until it holds (true) or `timeout` ms passed (false).
async function until(cond, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await cond()) return true;
    if (Date.now() >= end) return false;
    await sleep(20);
  }
}
let address = '';
let token = '';

// One command through the console's open session, as a user would type it.
function ctl(...words) {
  return execFileSync(pvxctl, ['--connect', address, ...words], {
    encoding: 'utf8', timeout: 30000, env: Object.assign({}, process.env, { PVX_CONSOLE_TOKEN: token }),
  });
}

function status() {
  const line = ctl('--json', 'status', '--no-firmware').split('\n').find((l) => l.includes('"status"'));
  return JSON.parse(line);
}

// The last frame of kind G/C the virtual controller received, decoded.
const lastFrame = (gc) => ctl('sim', 'frames', gc, '1').trim();

function startConsole(workDir) {
  // With a token, as on a non-loopback address: the page must carry it on every request.
  const child = spawn(pvxctl, ['--boards', '2', 'console', '--listen', '127.0.0.1:0', '--token'], {
    cwd: workDir,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  child.stderr.on('data', (d) => process.stderr.write(d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the console printed no address: ' + out)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /console: (http:\/\/[^\s]+)/.exec(out);
      if (m && !address) {
        clearTimeout(timer);
        const url = new URL(m[1]);
        address = url.host;
        token = url.searchParams.get('token') || '';
        resolve({ child, url: m[1], output: () => out });
      }
    });
    child.on('exit', (code) => reject(new Error('the console ended with ' + code + ': ' + out)));
  });
}

async function waitFor(page, fn, arg, timeout = 10000) {
  try {
    await page.waitForFunction(fn, arg, { timeout, polling: 20 });
    return true;
  } catch (e) {
    return false;
  }
}

const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);

// A download started by clicking `selector`: its contents.
async function download(page, selector) {
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 15000 }), page.click(selector)]);
  return { name: dl.suggestedFilename(), text: fs.readFileSync(await dl.path(), 'utf8') };
}

// RFC 4180 rows (quoted fields may hold commas, quotes and line ends).
function parseCsv(textIn) {
  const rows = [];
  let row = [], field = '', quoted = false;
  for (let i = 0; i < textIn.length; ++i) {
    const c = textIn[i];
    if (quoted) {
      if (c === '"' && textIn[i + 1] === '"') { field += '"'; ++i; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; } else if (c === '\n') { row.push(field.replace(/\r$/, '')); rows.push(row); row = []; field = ''; } else field += c;
  }
  if (field || row.length) { row.push(field); rows.push(row); }
  return rows;
}

// Every control that is shown lies inside the viewport and inside every box that clips it.
const controlsOutside = (page, vertical = true) => page.evaluate((vertical) => {
  const bad = [];
  for (const el of document.querySelectorAll('button, input, select, textarea, a.button')) {
    if (el.closest('dialog') || el.closest('[hidden]') || el.offsetParent === null) continue;
    const r = el.getBoundingClientRect();
    const name = el.id || el.textContent.trim() || el.outerHTML.slice(0, 40);
    if (r.width <= 0 || r.height <= 0 || r.left < -0.5 || r.right > innerWidth + 0.5 ||
        (vertical && (r.top < -0.5 || r.bottom > innerHeight + 0.5))) {
      bad.push(`${name} at ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)}`);
      continue;
    }
    for (let a = el.parentElement; a; a = a.parentElement) {
      const st = getComputedStyle(a);
      if (st.overflowX === 'visible' && st.overflowY === 'visible') continue;
      const b = a.getBoundingClientRect();
      if (r.left < b.left - 0.5 || r.right > b.right + 0.5 || r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5) {
        bad.push(`${name} clipped by ${a.id || a.tagName}`);
        break;
      }
    }
  }
  return bad;
}, vertical);

const eventLine = (page, code, needle, timeout = 10000) => waitFor(page, ([c, n]) =>
  [...document.querySelectorAll('#events li')].some((l) => l.dataset.code === String(c) && l.textContent.includes(n)), [code, needle], timeout);

const pagePosition = (page) =>
  page.evaluate(() => Object.fromEntries(['x', 'y', 'z'].map((a) => [a, Number(document.getElementById('pos-' + a).dataset.value)])));

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pvx-console-test-'));
  fs.mkdirSync(outDir, { recursive: true });
  const consoleProcess = await startConsole(work);
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  const executablePath = which('chromium');
  if (!executablePath) throw new Error('no chromium on PATH');
  const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath,
    headless: true,
    chromiumSandbox: !root,  // --no-sandbox only when running as root
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
  });
  try {
    const page = context.pages()[0] || (await context.newPage());
    page.on('pageerror', (e) => check('page runs without script errors', false, String(e)));
    await page.goto(consoleProcess.url);
    check('live view connects', await waitFor(page, () => document.getElementById('link-state').textContent === 'live'));
    check('fault injection offered on the virtual machine, with the light-board row',
      await waitFor(page, () => !document.getElementById('faults').hidden && !document.getElementById('board-faults').hidden));
    check('before start-up: no position drawn, safety unknown, the library link not started',
      await page.evaluate(() => document.getElementById('xy-pos').getAttribute('visibility') === 'hidden' &&
        document.getElementById('pos-x').textContent === '-' &&
        document.getElementById('safety-state').textContent === 'safety unknown' &&
        document.getElementById('lib-link').dataset.state === 'off'));
    const favicon = await page.evaluate(() => Promise.all(['/favicon.ico', '/favicon.svg'].map((u) => fetch(u).then((r) => r.status))));
    check('the favicon is served', favicon.every((st) => st === 200), favicon.join(' '));

    // Start-up with homing; the 501 question is answered in the page.
    await page.click('#start-home');
    await page.click('#home-question button[value=yes]');
    check('homed after start-up with homing',
      await waitFor(page, () => document.getElementById('homed-state').textContent === 'homed', null, 20000));
    check('event 501 in the log, answered "home"',
      await waitFor(page, () => [...document.querySelectorAll('#events li')].some((l) => l.dataset.code === '501' && l.textContent.includes('(home)'))));
    check('the library reports homed too', status().homed === true);
    check('the library link is green after the start-up, the position drawn',
      await waitFor(page, () => document.getElementById('lib-link').dataset.state === 'ok' &&
        document.getElementById('lib-link').className === 'badge ' &&
        document.getElementById('xy-pos').getAttribute('visibility') === 'visible'));
    check('the header shows the library, interface and firmware versions',
      await waitFor(page, () => /library \d+\.\d+\.\d+ · interface 1\.9 · firmware \S+/.test(document.getElementById('versions').textContent)),
      await text(page, 'versions'));
    await page.screenshot({ path: path.join(outDir, 'console-idle.png') });

    // The scale of X lags the commanded position by 10 counts (4 µm): a following error to plot.
    await page.fill('#offset-counts', '10');
    await page.click('#offset-set');
    check('the scale offset is set from the page', await waitFor(page, () => document.getElementById('result').textContent.includes('off by 10 counts')));

    // A waited move: the page follows the position while the move runs.
    const before = await page.evaluate(() => window.pvxConsole.updates);
    await page.fill('#move-x', '60');
    await page.fill('#move-y', '35');
    await page.fill('#move-z', '-5');
    const t0 = Date.now();
    await page.click('#move-go');
    const seen = new Set();
    let done = false;
    let shotMoving = false;
    while (!done && Date.now() - t0 < 20000) {
      seen.add((await pagePosition(page)).x.toFixed(3));
      if (!shotMoving && seen.size >= 4) {
        shotMoving = true;
        await page.screenshot({ path: path.join(outDir, 'console-moving.png') });
      }
      done = await page.evaluate(() => {
        const t = document.getElementById('result').textContent;
        return t.startsWith('> move') && t.includes('event 56');
      });
      await sleep(20);
    }
    const seconds = (Date.now() - t0) / 1000;
    const updates = (await page.evaluate(() => window.pvxConsole.updates)) - before;
    check('waited move answered with event 56', done);
    check('position changed in the page during the move', seen.size >= 5, `${seen.size} distinct X values`);
    // At least 20 updates/s while moving; a shared machine gets some slack.
    check('live updates while moving', updates / seconds >= 15, `${(updates / seconds).toFixed(1)} updates/s over ${seconds.toFixed(2)} s`);
    // The page catches up with the library's final position.
    let s;
    let p;
    const samePosition = () => Math.abs(p.x - s.position.x) < 1e-3 && Math.abs(p.y - s.position.y) < 1e-3 && Math.abs(p.z - s.position.z) < 1e-3;
    const atTarget = () => Math.abs(s.position.x - 60) < 0.01 && Math.abs(s.position.y - 35) < 0.01;
    await until(async () => {
      s = status();
      p = await pagePosition(page);
      return samePosition() && atTarget();
    });
    check('page position is the library position', samePosition(),
      `page ${JSON.stringify(p)} library ${JSON.stringify(s.position)}`);
    check('at the target', atTarget());
    check('the controller got the start frame', /1\/4 positioning start/.test(lastFrame('1/4')));
    check('the position plot has points and the following-error plot is drawn',
      await waitFor(page, () => window.pvxConsole.plots.position > 20 && window.pvxConsole.plots.ferr > 20),
      JSON.stringify(await page.evaluate(() => window.pvxConsole.plots)));
    const ferrSeen = await page.evaluate(() => Math.max(...window.pvxConsole.history.filter((h) => h.ferr).map((h) => Math.max(...h.ferr.map(Math.abs)))));
    check('the following error shows the scale offset', Math.abs(ferrSeen - 4) < 0.5, `largest ${ferrSeen.toFixed(1)} µm`);
    check('the finished move shows its settle time and end distance',
      await waitFor(page, () => {
        const row = document.querySelector('#moves tbody tr');
        return row && /^-?\d+$/.test(row.cells[2].textContent) && /^-?\d+\.\d$/.test(row.cells[3].textContent) && row.cells[1].textContent.startsWith('60.00 35.00');
      }), await page.evaluate(() => (document.querySelector('#moves tbody tr') || {}).textContent));
    await page.$eval('#plot-pos', (el) => el.scrollIntoView());
    await (await page.$('#motion')).screenshot({ path: path.join(outDir, 'console-plots.png') });
    await page.evaluate(() => document.querySelectorAll('.panel').forEach((p) => { p.scrollTop = 0; }));
    const idle0 = await page.evaluate(() => window.pvxConsole.updates);
    // A window nothing ends: no update may come in it while the machine is idle.
    await sleep(1000);
    const idle = (await page.evaluate(() => window.pvxConsole.updates)) - idle0;
    check('nothing sent while idle', idle === 0, `${idle} updates in 1 s`);

    // Jog X by holding its button.
    const x0 = (await pagePosition(page)).x;
    await page.hover('#jog-x-plus');
    await page.mouse.down();
    const jogging = await waitFor(page, () => document.getElementById('jog-state').textContent.startsWith('x at'));
    let xHeld = x0;
    await until(async () => {
      xHeld = (await pagePosition(page)).x;
      return xHeld > x0 + 0.5;
    });
    await page.mouse.up();
    check('held button jogs', jogging && xHeld > x0 + 0.5, `X ${x0.toFixed(3)} -> ${xHeld.toFixed(3)} while held`);
    check('release stops the jog',
      await waitFor(page, () => document.getElementById('jog-state').textContent === 'idle'));
    check('the controller got the jog start and the stop',
      /jog positive axis=0x01/.test(lastFrame('1/2')) && /jog stop/.test(lastFrame('1/5')),
      lastFrame('1/2') + ' | ' + lastFrame('1/5'));
    await until(async () => {
      s = status();
      p = await pagePosition(page);
      return Math.abs(p.x - s.position.x) < 1e-3;
    });
    check('after the jog the page shows the library position', Math.abs(p.x - s.position.x) < 1e-3,
      `page ${p.x} library ${s.position.x}`);

    // A jog whose page stops sending heartbeats (a lost connection) is stopped by the console.
    await page.evaluate(() => window.pvxConsole.post('/api/jog', { axis: 'y', speed: 0.2 }));
    check('a jog without heartbeat is stopped',
      await waitFor(page, () => [...document.querySelectorAll('#events li.note')].some((l) => l.textContent.includes('no heartbeat')), null, 5000));

    // Light ring 2 at 0.6 with its slider.
    await page.$eval('#ring-2', (el) => {
      el.value = '0.6';
      el.dispatchEvent(new Event('input'));
      el.dispatchEvent(new Event('change'));
    });
    check('ring 2 drawn lit at 0.6, ring 1 dark',
      await waitFor(page, () => [1, 2, 3, 4, 5, 6, 7, 8].every((s) => document.getElementById(`cell-2-${s}`).dataset.level === '0.6') &&
        document.getElementById('cell-1-1').dataset.level === '0'));
    check('the lamp frame reached the controller', /2\/2 lamp frame/.test(lastFrame('2/2')));

    // The safety inputs: the badge follows the live status reply, event 9 is logged.
    await page.click('button[data-fault=safety][data-value="0xAA"]');
    check('trip safety: the safety badge turns red',
      await waitFor(page, () => document.getElementById('safety-state').textContent.startsWith('SAFETY TRIPPED') &&
        document.getElementById('safety-state').classList.contains('bad')), await text(page, 'safety-state'));
    check('trip safety: event 9 in the log, tripped', await eventLine(page, 9, 'tripped'));
    await page.click('button[data-fault=safety][data-value="0"]');
    check('clear safety: the badge is green again',
      await waitFor(page, () => document.getElementById('safety-state').textContent === 'safety ok'));

    await page.evaluate(() => document.querySelectorAll('.panel').forEach((p) => { p.scrollTop = 0; }));
    await page.screenshot({ path: path.join(outDir, 'console.png') });

    // After a reload the sliders show the levels the session holds.
    await page.reload();
    check('after a reload the ring 2 slider reads 0.60 as the drawing shows',
      await waitFor(page, () => document.getElementById('ring-2').value === '0.6' &&
        document.getElementById('cell-2-1').dataset.level === '0.6' && document.getElementById('ring-1').value === '0'));

    // A light board closed from the page: its disconnection event.
    await page.selectOption('#board-index', '0');
    await page.click('button[data-board=board-close]');
    check('a light board closed from the page raises its event',
      await eventLine(page, 500, 'PVX_ERR_LIGHT_BOARD_DISCONNECTED', 10000));

    // Take away: the event log as CSV and NDJSON, the frame trace, the snapshot.
    const eventCount = await page.evaluate(() => window.pvxConsole.view.eventCount);
    const csv = await download(page, '#dl-csv');
    const rows = parseCsv(csv.text);
    check('the CSV download parses: a header and one row per event',
      csv.name === 'pvx-events.csv' && rows[0].join(',') === 'index,time,event,type,subType,name,id,english,text,text_hex' &&
      rows.length - 1 >= eventCount && rows.slice(1).every((r) => r.length === 10 && /^\d{4}-\d\d-\d\dT/.test(r[1])),
      `${rows.length - 1} rows for ${eventCount} events`);
    check('the CSV carries identifiers and English texts',
      rows.some((r) => r[6] === 'PVX_ERR_LIGHT_BOARD_DISCONNECTED' && r[7] === 'Light board disconnected' && r[8] === '光源板已断开连接'));
    const nd = await download(page, '#dl-ndjson');
    const ndRows = nd.text.trim().split('\n').map((l) => JSON.parse(l));
    check('the NDJSON download parses', ndRows.length === rows.length - 1 && ndRows.every((r) => typeof r.event === 'number' && r.time));
    const trace = await download(page, '#dl-trace');
    const tracePath = path.join(outDir, 'console-trace.txt');
    fs.writeFileSync(tracePath, trace.text);
    let decoded = '';
    try {
      decoded = execFileSync(pvxctl, ['decode', '--file', tracePath], { encoding: 'utf8', timeout: 60000, maxBuffer: 1 << 28 });
    } catch (e) {
      decoded = 'failed: ' + e.message;
    }
    check('pvxctl decode --file reads the downloaded trace',
      /^\d+\.\d{3} [0-9A-F]{2}( [0-9A-F]{2})*$/m.test(trace.text) && / 1\/4 positioning start .*x=150000 y=87500/.test(decoded) &&
        / 2\/2 lamp frame/.test(decoded),
      `${trace.text.split('\n').length - 1} frames`);
    const snap = JSON.parse((await download(page, '#dl-snapshot')).text);
    check('the snapshot holds counters, configuration and versions',
      snap.counters.statusRequests > 0 && typeof snap.configuration['LX9_Motion.ini'] === 'string' && snap.versions.firmware);

    // Unplug the controller: the disconnection event arrives in the page, GBK decoded.
    await page.click('button[data-fault=unplug]');
    check('unplug raises the disconnection event, decoded',
      await waitFor(page, () => [...document.querySelectorAll('#events li')].some((l) => l.dataset.code === '500' && l.textContent.includes('LX9控制器已断开连接'))));
    check('the link shows the controller unplugged',
      await waitFor(page, () => document.getElementById('counters').textContent.includes('plugged NO')));
    check('unplugged: the library link badge is red with its reason',
      await waitFor(page, () => document.getElementById('lib-link').classList.contains('bad') &&
        document.getElementById('lib-link').textContent.includes('Motion controller disconnected')), await text(page, 'lib-link'));
    // Every command on the dead link raises the disconnection again: 100 of them are one line.
    const before100 = await page.evaluate(() => window.pvxConsole.view.eventCount);
    await page.evaluate(async (n) => {
      for (let i = 0; i < 400 && window.pvxConsole.view.eventCount < n; ++i) await window.pvxConsole.post('/api/command', { words: ['stop'] });
    }, before100 + 100);
    check('100 disconnection events are one line with its count and time stamps',
      await waitFor(page, () => {
        const l = [...document.querySelectorAll('#events li')].find((x) => x.dataset.code === '500' && Number(x.dataset.count) >= 100);
        return l && l.textContent.includes('PVX_ERR_CONTROLLER_DISCONNECTED') && /\d\d:\d\d:\d\d\.\d{3} … \d\d:\d\d:\d\d\.\d{3}/.test(l.textContent);
      }), await page.evaluate(() => (document.querySelector('#events li[data-code="500"]') || {}).textContent));
    await page.evaluate(() => document.querySelectorAll('.panel').forEach((p) => { p.scrollTop = 0; }));
    await page.screenshot({ path: path.join(outDir, 'console-unplugged.png') });

    // Replugged: the library needs a new start-up, and the page offers it.
    await page.click('button[data-fault=replug]');
    check('replug: "new start-up needed" with its button',
      await waitFor(page, () => document.getElementById('lib-link').textContent.startsWith('new start-up needed') &&
        !document.getElementById('restart').hidden), await text(page, 'lib-link'));
    await page.click('#restart');
    check('the new start-up button makes the link green',
      await waitFor(page, () => document.getElementById('lib-link').dataset.state === 'ok' && document.getElementById('restart').hidden, null, 20000),
      await text(page, 'lib-link'));

    // A tablet at 768 px: every control inside the viewport, nothing clipped.
    await page.setViewportSize({ width: 768, height: 1024 });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check('no sideways scrolling at 768 px', overflow <= 0, `${overflow} px`);
    const fullHeight = await page.evaluate(() => document.documentElement.scrollHeight);
    await page.setViewportSize({ width: 768, height: fullHeight });
    const outside = await controlsOutside(page);
    check('at 768 px every control lies inside the viewport', outside.length === 0, outside.slice(0, 5).join('; '));
    await page.screenshot({ path: path.join(outDir, 'console-tablet.png'), fullPage: true });
    await page.setViewportSize({ width: 800, height: 900 });
    const outside800 = await controlsOutside(page, false);
    const moveBox = await (await page.$('#move-go')).boundingBox();
    check('at 800 px the Move button is whole', outside800.length === 0 && moveBox.x + moveBox.width <= 800, outside800.slice(0, 3).join('; '));
  } finally {
    await context.close();
    consoleProcess.child.kill('SIGTERM');
    const code = await new Promise((r) => {
      const t = setTimeout(() => { consoleProcess.child.kill('SIGKILL'); r('killed'); }, 15000);
      consoleProcess.child.on('exit', (c) => { clearTimeout(t); r(c); });
      if (consoleProcess.child.exitCode !== null) r(consoleProcess.child.exitCode);
    });
    check('the console stops on SIGTERM', code === 0, `exit ${code}`);
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((e) => {
  console.log('FAIL ' + (e && e.stack ? e.stack : e));
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
