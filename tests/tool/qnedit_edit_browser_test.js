'use strict';
// The editor page in headless Chromium, against `qnedit edit`: the timeline
// is drawn without a click (waveform and pictures, checked by their pixels),
// ranges are marked with keys and the mouse, exported, and the output's
// frames and samples compared with the source's in those ranges; then the
// same for an audio file, with a mix.
//   node qnedit_edit_browser_test.js QNEDIT SAMPLES
// QNEDIT_SCREENSHOT=PATH saves a picture of the editor there.
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [qnedit, samples] = process.argv.slice(2);
let failures = 0;
let passes = 0;

function check(name, ok, detail = '') {
  if (ok) {
    passes++;
  } else {
    failures++;
    console.log(`FAIL: ${name}${detail ? ': ' + detail : ''}`);
  }
}
const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance;
const servers = [];  // ended on the way out, also after a failure

// ---- The server ----------------------------------------------------------

async function startEditor(files, outDir) {
  const child = spawn(qnedit, ['edit', ...files, '--out', outDir], {
    env: { ...process.env, QNEDIT_NO_BROWSER: '1' }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  servers.push(child);
  child.stderr.on('data', (d) => process.stderr.write(d));
  const url = await new Promise((resolve, reject) => {
    let printed = '';
    const timer = setTimeout(() => reject(new Error('no address printed within 15 s')), 15000);
    child.stdout.on('data', (d) => {
      printed += d;
      const m = printed.match(/^(http:\/\/127\.0\.0\.1:\d+\/\S*token=\S+)$/m);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => reject(new Error(`qnedit edit ended (${code}) before printing its address`)));
  });
  return { child, url };
}

// Ctrl-C ends the server cleanly, leaving nothing half-written in the output folder.
async function stopEditor(child, outDir, expected) {
  const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  child.kill('SIGINT');
  const { code, signal } = await ended;
  check('Ctrl-C ends the server by itself (status 0, or 130 as an interrupted qnedit)', code === 0 || code === 130,
    `code ${code} signal ${signal}`);
  const left = fs.readdirSync(outDir).filter((n) => !expected.includes(n));
  check('nothing but the exports is left in the output folder', left.length === 0, left.join(', '));
}

// ---- The page --------------------------------------------------------------

async function openEditor(browser, url) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => check('no script error in the page', false, e.message));
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url);
  await page.waitForFunction(() => window.editor && document.body.dataset.waveform === 'drawn', { timeout: 15000 });
  return page;
}

// Share of the waveform canvas's columns with a wave pixel in them, and of its pixels.
const waveCoverage = (page) => page.evaluate(() => {
  const canvas = document.getElementById('wave');
  const { width, height } = canvas;
  const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
  let lit = 0;
  const columns = new Set();
  for (let i = 0; i < pixels.length; i += 4) {
    if (pixels[i + 3] > 0 && pixels[i + 2] > 180) { lit++; columns.add((i / 4) % width); }
  }
  return { columns: columns.size / width, pixels: lit / (width * height) };
});

// The strip's pictures: how many are decoded, inside the view, not one flat
// colour, and how many of them differ from each other.
const stripPictures = (page) => page.evaluate(() => {
  const width = document.getElementById('timeline').clientWidth;
  const shown = [...document.querySelectorAll('#strip img')]
    .filter((img) => img.complete && img.naturalWidth > 0 && parseFloat(img.style.left) < width);
  const canvas = document.createElement('canvas');
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const signatures = new Set();
  let drawn = 0;
  for (const img of shown) {
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    context.drawImage(img, 0, 0);
    const p = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let differing = 0;
    for (let i = 0; i < p.length; i += 4) {
      if (Math.abs(p[i] - p[0]) + Math.abs(p[i + 1] - p[1]) + Math.abs(p[i + 2] - p[2]) > 24) differing++;
    }
    if (differing > p.length / 4 / 20) drawn++;
    let sum = 0;
    for (let i = 0; i < p.length; i += 97) sum = (sum * 31 + p[i]) % 1000000007;
    signatures.add(sum);
  }
  return { shown: shown.length, drawn, distinct: signatures.size };
});

async function point(page, us, element) {
  return page.evaluate((us, element) => {
    const box = document.getElementById(element).getBoundingClientRect();
    const timeline = document.getElementById('timeline').getBoundingClientRect();
    return { x: timeline.left + window.editor.view.x(us), y: box.top + box.height / 2 };
  }, us, element);
}

async function seek(page, us) {
  const p = await point(page, us, 'ruler');
  await page.mouse.click(p.x, p.y);
}

async function drag(page, fromUs, toUs, element = 'wave', offsetPx = 0) {
  const a = await point(page, fromUs, element);
  const b = await point(page, toUs, element);
  await page.mouse.move(a.x + offsetPx, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x + offsetPx, b.y, { steps: 8 });
  await page.mouse.up();
}

// Whether the total shown comes to us (it is redrawn on the next frame).
async function totalShows(page, us) {
  const shown = await page.waitForFunction((us) => document.getElementById('total').textContent.includes(formatTime(us)),
    { timeout: 3000 }, us).then(() => true, () => false);
  return { shown, text: await page.$eval('#total', (e) => e.textContent) };
}

const ranges = (page) => page.evaluate(() => window.editor.ranges.list.map((r) => r.slice()));
const headUs = (page) => page.evaluate(() => window.editor.headUs);

// Marks a range with the keys (seek, step, I, seek, O) and one with the mouse;
// adds, moves and deletes a third on the way. Returns the two ranges.
async function markRanges(page, name, first, second, stepUs) {
  const tolerance = stepUs + await page.evaluate(() => window.editor.view.usPerPx * 2);
  await seek(page, first[0]);
  const before = await headUs(page);
  check(`${name}: a click on the ruler moves the play head there`, near(before, first[0], tolerance), `${before}`);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  const stepped = await headUs(page);
  check(`${name}: two arrow presses step two frames`, near(stepped - Math.round(before / stepUs) * stepUs, 2 * stepUs, 1), `${before} -> ${stepped}`);
  await page.keyboard.press('i');
  await seek(page, first[1]);
  await page.keyboard.press('o');

  await drag(page, second[0], second[1]);
  let list = await ranges(page);
  check(`${name}: I/O and a drag make two ranges`, list.length === 2 &&
    near(list[0][0], first[0] + 2 * stepUs, tolerance) && near(list[0][1], first[1], tolerance) &&
    near(list[1][0], second[0], tolerance) && near(list[1][1], second[1], tolerance), JSON.stringify(list));
  const stored = await page.evaluate(() => (JSON.parse(localStorage.getItem(window.editor.ranges.key)) || {}).ranges);
  check(`${name}: new ranges are stored at once`, JSON.stringify(stored) === JSON.stringify(list), JSON.stringify(stored));

  // A third range between them: moved by its body, then deleted with the key.
  const gap = [list[0][1] + 0.2 * (list[1][0] - list[0][1]), list[0][1] + 0.5 * (list[1][0] - list[0][1])];
  await drag(page, gap[0], gap[1]);
  const added = (await ranges(page))[1];
  const shift = 0.2 * (list[1][0] - list[0][1]);
  await drag(page, (added[0] + added[1]) / 2, (added[0] + added[1]) / 2 + shift);
  const moved = (await ranges(page))[1];
  check(`${name}: dragging a range moves it, keeping its length`,
    near(moved[0] - added[0], shift, tolerance) && moved[1] - moved[0] === added[1] - added[0],
    `${JSON.stringify(added)} -> ${JSON.stringify(moved)}`);
  // Dragged onto the next range, it stops a step before it.
  await drag(page, (moved[0] + moved[1]) / 2, (list[1][0] + list[1][1]) / 2);
  const stopped = (await ranges(page))[1];
  check(`${name}: a range moved onto the next stops a step before it`,
    stopped[1] === list[1][0] - await page.evaluate(() => window.editor.ranges.step()) && stopped[1] - stopped[0] === added[1] - added[0], JSON.stringify(stopped));
  await page.keyboard.press('Delete');
  check(`${name}: Delete removes the selected range only`, JSON.stringify(await ranges(page)) === JSON.stringify(list));

  // The mouse range's end edge dragged later.
  await drag(page, list[1][1], list[1][1] + 0.1 * (list[1][1] - list[1][0]), 'wave', 1);
  const resized = await ranges(page);
  check(`${name}: dragging an edge resizes the range`, resized[1][0] === list[1][0] && resized[1][1] > list[1][1],
    `${JSON.stringify(list[1])} -> ${JSON.stringify(resized[1])}`);
  list = resized;

  const total = await totalShows(page, list[0][1] - list[0][0] + list[1][1] - list[1][0]);
  check(`${name}: the total output length is shown`, total.shown, total.text);
  return list;
}

// Space plays from the play head (the source itself, fetched in ranges) and
// pauses again.
async function spacePlays(page, name) {
  await seek(page, 1e6);
  const before = await headUs(page);
  await page.focus('#play');  // a focused button must not play and pause at once
  await page.keyboard.press(' ');
  const advanced = await page.waitForFunction((t) => window.editor.headUs > t + 200000, { timeout: 10000 }, before)
    .then(() => true, () => false);
  await page.keyboard.press(' ');
  const paused = await page.evaluate(() => window.editor.player.media.paused);
  check(`${name}: space plays from the play head and pauses`, advanced && paused, `advanced ${advanced}, paused ${paused}`);
}

// Ctrl+wheel zooms to the closest zoom (a millisecond over many pixels)
// around the pointer, and the waveform is fetched again for that view.
async function zoomAround(page, name, us) {
  const p = await point(page, us, 'wave');
  await page.mouse.move(p.x, p.y);
  await page.keyboard.down('Control');
  for (let i = 0; i < 12; i++) await page.mouse.wheel({ deltaY: -400 });
  await page.keyboard.up('Control');
  const view = await page.evaluate((x) => {
    const v = window.editor.view;
    return { usPerPx: v.usPerPx, underPointer: v.time(x - document.getElementById('timeline').getBoundingClientRect().left) };
  }, p.x);
  check(`${name}: ctrl+wheel zooms in to a millisecond over 50 pixels`, view.usPerPx === 20, JSON.stringify(view));
  check(`${name}: the zoom keeps the time under the pointer`, near(view.underPointer, us, 1000), JSON.stringify(view));
  const fetched = await page.waitForFunction(() => {
    const w = window.editor.waveform;
    return w.data && w.data.startUs === Math.floor(window.editor.view.startUs);
  }, { timeout: 10000 }).then(() => true, () => false);
  const wave = await waveCoverage(page);
  check(`${name}: the waveform of the zoomed view is fetched and drawn`, fetched && wave.columns > 0.5, JSON.stringify(wave));
  const before = await page.evaluate(() => window.editor.view.startUs);
  await page.mouse.wheel({ deltaY: 200 });
  const after = await page.evaluate(() => window.editor.view.startUs);
  check(`${name}: the wheel scrolls the zoomed timeline`, near(after - before, 200 * 20, 1), `${before} -> ${after}`);
  await page.click('#zoomFit');
}

// Starts an export from a panel and waits for its end; returns the state.
async function exportFrom(page, panel, button, nameField, name) {
  await page.$eval(nameField, (e, name) => { e.value = name; }, name);
  await page.click(button);
  await page.waitForSelector(`#${panel} .job[data-state], #error:not([hidden])`, { timeout: 60000 });
  return page.$eval(`#${panel} .job`, (e) => e.dataset.state || 'refused');
}

const errorLine = (page) => page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));

// Whether an export the engine may not do yet finished; if not, that it was
// allowed to fail and said why in one line.
async function finished(page, name, state) {
  if (state === 'done') return true;
  check(`${name} succeeds (${state}: ${await errorLine(page)})`, false);
  return false;
}

// A refused export (its name is taken) shows the server's one-line cause and
// leaves the ranges as they were, also after a reload.
async function refusedExportKeepsRanges(page, name, takenPath) {
  fs.writeFileSync(takenPath, 'mine');
  const list = await ranges(page);
  const state = await exportFrom(page, 'exportPanel', '#exportCut', '#exportName', path.basename(takenPath));
  const error = await errorLine(page);
  check(`${name}: an export over an existing file is refused with one line`, state !== 'done' && error && !error.includes('\n'), `${state} ${error}`);
  check(`${name}: the existing file is untouched`, fs.readFileSync(takenPath, 'utf8') === 'mine');
  check(`${name}: the ranges survive the refusal`, JSON.stringify(await ranges(page)) === JSON.stringify(list));
  await page.reload();
  await page.waitForFunction(() => window.editor && document.body.dataset.waveform === 'drawn', { timeout: 15000 });
  check(`${name}: the ranges survive a reload`, JSON.stringify(await ranges(page)) === JSON.stringify(list));
  fs.unlinkSync(takenPath);
}

// ---- Media checks ----------------------------------------------------------

function probe(file) {
  return JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_format', '-show_streams', '-of', 'json', file]));
}

// Video frame hashes with their presentation times, in order.
function videoFrames(file) {
  const lines = execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-map', '0:v', '-f', 'framemd5', '-'])
    .toString().split('\n');
  const tb = lines.find((l) => l.startsWith('#tb 0:')).split(':')[1].trim().split('/').map(Number);
  return lines.filter((l) => l && !l.startsWith('#')).map((l) => {
    const f = l.split(',').map((s) => s.trim());
    return { us: Number(f[2]) * tb[0] / tb[1] * 1e6, hash: f[5] };
  });
}

function pcm(file) {
  return execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-map', '0:a', '-f', 's16le', '-'], { maxBuffer: 1 << 28 });
}

function checkVideoCut(source, output, list) {
  const want = videoFrames(source).filter((f) => list.some(([s, e]) => f.us >= s - 1 && f.us < e - 1)).map((f) => f.hash);
  const got = videoFrames(output).map((f) => f.hash);
  check('video cut: the output holds exactly the source\'s pictures in the ranges', JSON.stringify(got) === JSON.stringify(want),
    `${got.length} pictures, wanted ${want.length}`);
  const kept = list.reduce((sum, [s, e]) => sum + e - s, 0);
  check('video cut: ffprobe gives the ranges\' length', near(Number(probe(output).format.duration) * 1e6, kept, 50000));
}

// The parts of [0, durationUs) outside the ranges.
function complement(list, durationUs) {
  const rest = [];
  let from = 0;
  for (const [s, e] of list) { if (s > from) rest.push([from, s]); from = e; }
  if (from < durationUs) rest.push([from, durationUs]);
  return rest;
}

function checkAudioCut(name, source, output, list) {
  const info = probe(source).streams.find((s) => s.codec_type === 'audio');
  const frameBytes = 2 * info.channels;
  const rate = Number(info.sample_rate);
  const whole = pcm(source);
  // A time falls in the sample that holds it.
  const sample = (us) => Math.floor(us * rate / 1e6) * frameBytes;
  const want = Buffer.concat(list.map(([s, e]) => whole.subarray(sample(s), sample(e))));
  const got = pcm(output);
  check(`${name}: the output's samples are the source's in the ranges`, got.equals(want), `${got.length} bytes, wanted ${want.length}`);
}

// ---- The two projects ----------------------------------------------------------

async function videoProject(browser, work) {
  const outDir = fs.mkdtempSync(path.join(work, 'video-'));
  const source = path.join(samples, 'clip.mp4');
  const { child, url } = await startEditor([source, path.join(samples, 'music.wav')], outDir);
  check('the printed address is on 127.0.0.1 with a token', /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}$/.test(url), url);
  const page = await openEditor(browser, url);
  const wave = await waveCoverage(page);
  check('video: the waveform is drawn across the timeline', wave.columns > 0.5 && wave.pixels > 0.02, JSON.stringify(wave));
  let pictures = { shown: 0 };
  try {
    await page.waitForFunction(() => [...document.querySelectorAll('#strip img')].filter((i) => i.complete && i.naturalWidth).length >= 4, { timeout: 20000 });
  } finally {
    pictures = await stripPictures(page);
  }
  check('video: at least four pictures are drawn, and they differ', pictures.drawn >= 4 && pictures.distinct >= 4, JSON.stringify(pictures));
  const syncs = await page.waitForFunction(() => window.editor.syncs.length, { timeout: 10000 })
    .then(() => page.evaluate(() => window.editor.syncs.length), () => 0);
  check('video: the sync samples are marked', syncs === 4, `${syncs}`);

  await spacePlays(page, 'video');
  const list = await markRanges(page, 'video', [1.0e6, 2.6e6], [4.4e6, 6.0e6], 40000);
  if (process.env.QNEDIT_SCREENSHOT) {
    await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
    await page.waitForFunction(() => [...document.querySelectorAll('#strip img')].every((i) => i.complete), { timeout: 20000 });
    await page.screenshot({ path: process.env.QNEDIT_SCREENSHOT });
  }
  const name = 'clip-edit.mp4';
  const state = await exportFrom(page, 'exportPanel', '#exportCut', '#exportName', name);
  const expected = [];
  if (await finished(page, 'video: the multi-range cut', state)) {
    expected.push(name);
    checkVideoCut(source, path.join(outDir, name), list);
    const result = await page.$eval('#exportPanel .outputs', (e) => e.textContent);
    check('video: the result names the output and its length', result.includes(name), result);
  }
  check('video: the ranges are kept after the export', JSON.stringify(await ranges(page)) === JSON.stringify(list));
  await page.close();
  await stopEditor(child, outDir, expected);
}

async function audioProject(browser, work) {
  const outDir = fs.mkdtempSync(path.join(work, 'audio-'));
  const source = path.join(samples, 'music.wav');
  const { child, url } = await startEditor([source, path.join(samples, 'voice.flac')], outDir);
  const page = await openEditor(browser, url);
  const wave = await waveCoverage(page);
  check('audio: the waveform is drawn across the timeline', wave.columns > 0.5 && wave.pixels > 0.02, JSON.stringify(wave));

  await zoomAround(page, 'audio', 2.5e6);
  const list = await markRanges(page, 'audio', [0.5e6, 1.75e6], [3.0e6, 4.25e6], 10000);
  await refusedExportKeepsRanges(page, 'audio', path.join(outDir, 'taken.wav'));
  const state = await exportFrom(page, 'exportPanel', '#exportCut', '#exportName', 'music-edit.wav');
  check('audio: the cut export finishes', state === 'done', `${state} ${await errorLine(page)}`);
  if (state === 'done') checkAudioCut('audio cut', source, path.join(outDir, 'music-edit.wav'), list);

  // The same ranges removed: everything else is exported.
  await page.click('input[name=mode][value=remove]');
  const durationUs = await page.evaluate(() => window.editor.info.durationUs);
  const rest = complement(list, durationUs);
  const total = await totalShows(page, rest.reduce((sum, [s, e]) => sum + e - s, 0));
  check('audio: in remove mode the total is what stays', total.shown, total.text);
  const removeState = await exportFrom(page, 'exportPanel', '#exportCut', '#exportName', 'music-rest.wav');
  check('audio: the remove export finishes', removeState === 'done', `${removeState} ${await errorLine(page)}`);
  if (removeState === 'done') checkAudioCut('audio remove', source, path.join(outDir, 'music-rest.wav'), rest);

  // Split at the range edges: the pieces played back to back are the source.
  const splitState = await exportFrom(page, 'exportPanel', '#exportSplit', '#exportName', 'music-part.wav');
  const pieces = await page.$$eval('#exportPanel .outputs a', (links) => links.map((a) => a.textContent));
  if (await finished(page, 'audio: the split', splitState)) {
    check('audio: the split gives one piece more than its cut points', pieces.length === 2 * list.length + 1, pieces.join(', '));
    const joined = Buffer.concat(pieces.map((n) => pcm(path.join(outDir, n))));
    check('audio: the pieces hold the source\'s samples, in order', joined.equals(pcm(source)), `${joined.length} bytes`);
  }

  await page.select('#background', await page.$eval('#background', (s) =>
    [...s.options].find((o) => o.textContent === 'voice.flac').value));
  await page.$eval('#backgroundGain', (e) => { e.value = '-3'; });
  const mixState = await exportFrom(page, 'mixPanel', '#exportMix', '#mixName', 'music-mix.wav');
  check('audio: the mix export finishes', mixState === 'done', `${mixState} ${await errorLine(page)}`);
  if (mixState === 'done') {
    const mixed = path.join(outDir, 'music-mix.wav');
    check('mix: as long as the main recording', near(Number(probe(mixed).format.duration), Number(probe(source).format.duration), 0.05));
    const a = pcm(mixed);
    const b = pcm(source);
    check('mix: the background is heard in it', a.length === b.length && !a.equals(b));
    // What the mix adds is the voice, unlike the music: not the main file again.
    const mix = new Int16Array(a.buffer, a.byteOffset, a.length / 2);
    const main = new Int16Array(b.buffer, b.byteOffset, b.length / 2);
    let rm = 0; let rr = 0; let mm = 0;
    for (let i = 0; i < Math.min(mix.length, main.length); i++) {
      const r = mix[i] - main[i];
      rm += r * main[i]; rr += r * r; mm += main[i] * main[i];
    }
    const correlation = rm / Math.sqrt(rr * mm || 1);
    check('mix: what is added is the chosen background', Math.abs(correlation) < 0.5, `correlation ${correlation.toFixed(3)}`);
  }
  await page.close();
  await stopEditor(child, outDir, ['music-edit.wav', 'music-rest.wav', 'music-mix.wav', ...pieces]);
}

// AMR, which the browser cannot play, plays from the server's decoded preview,
// fetched again from where a seek lands.
async function previewProject(browser, work, media) {
  const outDir = fs.mkdtempSync(path.join(work, 'amr-'));
  const { child, url } = await startEditor([path.join(media, 'audio', 'dtx_nb.amr')], outDir);
  const page = await openEditor(browser, url);
  const src = () => page.evaluate(() => window.editor.player.media.src);
  check('amr: played from the decoded preview', (await src()).includes('/preview.wav'), await src());
  await seek(page, 3e6);
  await page.keyboard.press(' ');
  // The head follows the player: past the seek point, not restarted from 0.
  const advanced = await page.waitForFunction(() => window.editor.headUs > 3.3e6 && !window.editor.player.media.paused,
    { timeout: 10000 }).then(() => true, () => false);
  await page.keyboard.press(' ');
  check('amr: it plays on from the seek', advanced, `${await headUs(page)}`);
  await page.close();
  await stopEditor(child, outDir, []);
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qnedit-browser-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.QNEDIT_BROWSER || '/usr/bin/chromium',
    args: ['--no-sandbox', '--headless=new', '--autoplay-policy=no-user-gesture-required'],
  });
  try {
    await videoProject(browser, work);
    await audioProject(browser, work);
    await previewProject(browser, work, path.join(__dirname, '..', 'media'));
  } finally {
    for (const child of servers) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(`${passes} passed, ${failures} failed`);
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.log(`FAIL: ${e.stack || e}`);
  process.exit(1);
});
