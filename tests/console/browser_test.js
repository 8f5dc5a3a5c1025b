// The console page in headless Chromium against `pvxctl console` on the virtual machine:
// start with homing, a waited move watched in the page, a held jog button, a lit ring, an
// unplugged controller. What the page shows is checked against the library (a status query
// through --connect) and against the frames the virtual controller recorded.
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
  const child = spawn(pvxctl, ['console', '--listen', '127.0.0.1:0', '--token'], {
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
    check('fault injection offered on the virtual machine, no light-board row without boards',
      await page.isVisible('#faults') && !(await page.isVisible('#board-faults')));

    // Start-up with homing; the 501 question is answered in the page.
    await page.click('#start-home');
    await page.click('#home-question button[value=yes]');
    check('homed after start-up with homing',
      await waitFor(page, () => document.getElementById('homed-state').textContent === 'homed', null, 20000));
    check('event 501 in the log, answered "home"',
      await waitFor(page, () => [...document.querySelectorAll('#events li')].some((l) => l.dataset.code === '501' && l.textContent.includes('(home)'))));
    check('the library reports homed too', status().homed === true);

    // A waited move: the page follows the position while the move runs.
    const before = await page.evaluate(() => window.pvxConsole.updates);
    await page.fill('#move-x', '60');
    await page.fill('#move-y', '35');
    await page.fill('#move-z', '-5');
    const t0 = Date.now();
    await page.click('#move-go');
    const seen = new Set();
    let done = false;
    while (!done && Date.now() - t0 < 20000) {
      seen.add((await pagePosition(page)).x.toFixed(3));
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
    await sleep(300);
    let s = status();
    let p = await pagePosition(page);
    check('page position is the library position',
      Math.abs(p.x - s.position.x) < 1e-3 && Math.abs(p.y - s.position.y) < 1e-3 && Math.abs(p.z - s.position.z) < 1e-3,
      `page ${JSON.stringify(p)} library ${JSON.stringify(s.position)}`);
    check('at the target', Math.abs(s.position.x - 60) < 0.01 && Math.abs(s.position.y - 35) < 0.01);
    check('the controller got the start frame', /1\/4 positioning start/.test(lastFrame('1/4')));
    const idle0 = await page.evaluate(() => window.pvxConsole.updates);
    await sleep(1000);
    const idle = (await page.evaluate(() => window.pvxConsole.updates)) - idle0;
    check('nothing sent while idle', idle === 0, `${idle} updates in 1 s`);

    // Jog X by holding its button.
    const x0 = (await pagePosition(page)).x;
    await page.hover('#jog-x-plus');
    await page.mouse.down();
    const jogging = await waitFor(page, () => document.getElementById('jog-state').textContent.startsWith('x at'));
    await sleep(700);
    const xHeld = (await pagePosition(page)).x;
    await page.mouse.up();
    check('held button jogs', jogging && xHeld > x0 + 0.5, `X ${x0.toFixed(3)} -> ${xHeld.toFixed(3)} while held`);
    check('release stops the jog',
      await waitFor(page, () => document.getElementById('jog-state').textContent === 'idle'));
    check('the controller got the jog start and the stop',
      /jog positive axis=0x01/.test(lastFrame('1/2')) && /jog stop/.test(lastFrame('1/5')),
      lastFrame('1/2') + ' | ' + lastFrame('1/5'));
    await sleep(300);
    s = status();
    p = await pagePosition(page);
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

    await page.screenshot({ path: path.join(outDir, 'console.png') });

    // Unplug the controller: the disconnection event arrives in the page, GBK decoded.
    await page.click('button[data-fault=unplug]');
    check('unplug raises the disconnection event, decoded',
      await waitFor(page, () => [...document.querySelectorAll('#events li')].some((l) => l.dataset.code === '500' && l.textContent.includes('LX9控制器已断开连接'))));
    check('the link shows the controller unplugged',
      await waitFor(page, () => document.getElementById('counters').textContent.includes('plugged NO')));
    await page.evaluate(() => document.querySelectorAll('.panel').forEach((p) => { p.scrollTop = 0; }));
    await page.screenshot({ path: path.join(outDir, 'console-unplugged.png') });

    // A tablet: everything reachable without sideways scrolling.
    await page.setViewportSize({ width: 820, height: 1180 });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check('no sideways scrolling on a tablet', overflow <= 0, `${overflow} px`);
    await page.screenshot({ path: path.join(outDir, 'console-tablet.png'), fullPage: true });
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
