#!/usr/bin/env node
// A typst-compatible command line on the embedded Typst engine of
// @myriaddreamin/typst-ts-node-compiler: "compile", "watch" and "--version".
'use strict';

// The engine fetches "@preview/..." packages over the network. This command
// works offline: any request goes to a closed local port and fails at once.
for (const name of ['HTTPS_PROXY', 'HTTP_PROXY', 'ALL_PROXY', 'https_proxy', 'http_proxy', 'all_proxy']) {
  process.env[name] = 'http://127.0.0.1:9';
}
delete process.env.NO_PROXY;
delete process.env.no_proxy;

// The engine's worker pool has one thread per core by default; on a busy machine the threads
// mostly wait for each other, and a preview compile took a quarter longer than with two.
if (process.env.RAYON_NUM_THREADS === undefined) process.env.RAYON_NUM_THREADS = '2';

const fs = require('fs');
const os = require('os');
const path = require('path');
const childProcess = require('child_process');

const ENGINE_PACKAGE = '@myriaddreamin/typst-ts-node-compiler';

class UsageError extends Error {}

function loadEngine() {
  return require(ENGINE_PACKAGE);
}

// --- output -----------------------------------------------------------------

// Writes everything to a file descriptor; a closed pipe ends the program.
function writeAll(fd, text) {
  const data = Buffer.from(text, 'utf8');
  let offset = 0;
  while (offset < data.length) {
    try {
      offset += fs.writeSync(fd, data, offset, data.length - offset);
    } catch (e) {
      if (e.code === 'EAGAIN') {
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 2);
        continue;
      }
      process.exit(e.code === 'EPIPE' ? 0 : 1);
    }
  }
}

function printErr(text) {
  writeAll(2, text);
}

// --- arguments --------------------------------------------------------------

const VALUE_OPTIONS = {
  '--root': 'root',
  '--ppi': 'ppi',
  '--diagnostic-format': 'diagnosticFormat',
  '--format': 'format',
  '-f': 'format',
  '--font-path': 'fontPath',
};

function parseArguments(argv) {
  const options = { fontPaths: [], positional: [] };
  for (let i = 0; i < argv.length; i++) {
    let arg = argv[i];
    let value;
    if (arg === '--') {
      options.positional.push(...argv.slice(i + 1));
      break;
    }
    if (arg.startsWith('--') && arg.includes('=')) {
      value = arg.slice(arg.indexOf('=') + 1);
      arg = arg.slice(0, arg.indexOf('='));
    }
    if (arg.startsWith('-') && arg !== '-') {
      const key = VALUE_OPTIONS[arg];
      if (!key) throw new UsageError(`unexpected argument '${arg}' found`);
      if (value === undefined) {
        if (i + 1 >= argv.length) throw new UsageError(`a value is required for '${arg}' but none was supplied`);
        value = argv[++i];
      }
      if (key === 'fontPath') options.fontPaths.push(value);
      else options[key] = value;
    } else {
      options.positional.push(arg);
    }
  }
  if (options.positional.length < 1) throw new UsageError('the following required arguments were not provided: <INPUT>');
  if (options.positional.length > 2) throw new UsageError(`unexpected argument '${options.positional[2]}' found`);

  options.input = path.resolve(options.positional[0]);
  options.output = options.positional[1] !== undefined
    ? path.resolve(options.positional[1])
    : options.input.replace(/\.[^./]*$/, '') + '.pdf';
  options.root = path.resolve(options.root !== undefined ? options.root : path.dirname(options.input));

  if (options.ppi === undefined) options.ppi = 144;
  else {
    const ppi = Number(options.ppi);
    if (!/^[0-9]+(\.[0-9]+)?$/.test(String(options.ppi)) || !(ppi > 0)) {
      throw new UsageError(`invalid value '${options.ppi}' for '--ppi <PPI>'`);
    }
    options.ppi = ppi;
  }
  const format = options.diagnosticFormat === undefined ? 'human' : options.diagnosticFormat;
  if (format !== 'human' && format !== 'short') {
    throw new UsageError(`invalid value '${format}' for '--diagnostic-format <DIAGNOSTIC_FORMAT>'`);
  }
  options.diagnosticFormat = format;
  if (options.format === undefined) {
    const ext = path.extname(options.output).toLowerCase();
    options.format = ext === '.png' ? 'png' : 'pdf';
  }
  if (options.format !== 'pdf' && options.format !== 'png') {
    throw new UsageError(`invalid value '${options.format}' for '--format <FORMAT>'`);
  }
  return options;
}

// --- fonts and compiler -----------------------------------------------------

function systemFontFolders() {
  const home = os.homedir();
  const dataHome = process.env.XDG_DATA_HOME || (home ? path.join(home, '.local', 'share') : '');
  const candidates = ['/usr/share/fonts', '/usr/local/share/fonts'];
  if (dataHome) candidates.push(path.join(dataHome, 'fonts'));
  if (home) candidates.push(path.join(home, '.fonts'));
  return candidates.filter((dir) => {
    try {
      return fs.statSync(dir).isDirectory();
    } catch {
      return false;
    }
  });
}

function createCompiler(options) {
  const { NodeCompiler } = loadEngine();
  const fontPaths = [...options.fontPaths.map((p) => path.resolve(p)), ...systemFontFolders()];
  const args = { workspace: options.root };
  if (fontPaths.length > 0) args.fontArgs = [{ fontPaths }];
  return NodeCompiler.create(args);
}

// --- diagnostics ------------------------------------------------------------

function displayPath(file, root) {
  if (!file) return '';
  const rel = path.relative(root, file);
  return rel && !rel.startsWith('..') && !path.isAbsolute(rel) ? rel : file;
}

function diagnosticMessage(message) {
  if (/^failed to download package/.test(message)) {
    return 'packages are not available: this typst works offline and cannot download packages';
  }
  return message;
}

function formatDiagnostics(list, options) {
  let text = '';
  for (const d of list) {
    const severity = d.severity === 1 || d.severity === 'error' ? 'error' : 'warning';
    const message = diagnosticMessage(String(d.message || ''));
    const file = displayPath(d.path, options.root);
    let where = file;
    if (d.range && d.range.start) {
      where += `:${d.range.start.line + 1}:${d.range.start.character + 1}`;
    }
    if (options.diagnosticFormat === 'short') {
      text += where ? `${where}: ${severity}: ${message}\n` : `${severity}: ${message}\n`;
    } else {
      text += `${severity}: ${message}\n`;
      if (where) text += `  ┌─ ${where}\n`;
      text += '\n';
    }
    for (const hint of d.hints || []) {
      text += options.diagnosticFormat === 'short' ? `hint: ${hint}\n` : `  = hint: ${hint}\n`;
    }
  }
  return text;
}

function collectDiagnostics(compiler, error) {
  if (!error) return [];
  try {
    const full = compiler.fetchDiagnostics(error);
    if (Array.isArray(full) && full.length > 0) return full;
  } catch {
    // fall back to the short list below
  }
  const short = error.shortDiagnostics;
  return Array.isArray(short) ? short : [];
}

// --- output files -----------------------------------------------------------

function temporaryName(target, suffix) {
  return path.join(path.dirname(target), `.${path.basename(target)}.${process.pid}${suffix}`);
}

// Writes the whole file under a temporary name, then moves it over the target. The watch
// loop's output is written again on the next change, so it is not synced to disk (a wait of
// milliseconds on every compile, far more on a busy disk).
function replaceFile(target, data, durable = true) {
  const temp = temporaryName(target, '.tmp');
  const fd = fs.openSync(temp, 'w', 0o644);
  try {
    fs.writeSync(fd, data);
    if (durable) fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  try {
    fs.renameSync(temp, target);
  } catch (e) {
    try { fs.unlinkSync(temp); } catch { /* already gone */ }
    throw e;
  }
}

function pageOutputName(template, page, count) {
  const width = String(count).length;
  return template
    .replace(/\{0p\}/g, String(page).padStart(width, '0'))
    .replace(/\{p\}/g, String(page))
    .replace(/\{t\}/g, String(count));
}

// Renders the PDF pages with poppler's pdftoppm, which draws the text of
// embedded SVG images as the PDF holds it.
function writePng(pdf, pageCount, options) {
  const templated = /\{0?p\}/.test(options.output);
  if (pageCount > 1 && !templated) {
    throw new Error('cannot export multiple images without a page number template ({p}, {0p}) in the output path');
  }
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'typst-png-'));
  try {
    const pdfFile = path.join(workDir, 'document.pdf');
    fs.writeFileSync(pdfFile, pdf);
    for (let page = 1; page <= pageCount; page++) {
      const prefix = path.join(workDir, `page-${page}`);
      childProcess.execFileSync('pdftoppm', ['-png', '-r', String(options.ppi), '-f', String(page), '-l', String(page),
        '-singlefile', pdfFile, prefix], { stdio: ['ignore', 'ignore', 'pipe'] });
      const target = templated ? pageOutputName(options.output, page, pageCount) : options.output;
      replaceFile(target, fs.readFileSync(prefix + '.png'));
    }
  } finally {
    fs.rmSync(workDir, { recursive: true, force: true });
  }
}

// --- one compile --------------------------------------------------------------

// Returns { status: 'success' | 'warnings' | 'errors', diagnostics: text }.
function compileOnce(compiler, options) {
  let diagnostics = [];
  let result;
  const rel = path.relative(options.root, options.input);
  if (rel.startsWith('..') || path.isAbsolute(rel)) {
    return { status: 'errors', diagnostics: `error: source file must be contained in project root\n` };
  }
  if (!fs.existsSync(options.input)) {
    return { status: 'errors', diagnostics: `error: file not found (searched at ${options.input})\n` };
  }
  try {
    result = compiler.compile({ mainFilePath: options.input });
  } catch (e) {
    return { status: 'errors', diagnostics: `error: ${e.message}\n` };
  }
  const document = result.result;
  const errors = collectDiagnostics(compiler, result.takeDiagnostics());
  const warnings = collectDiagnostics(compiler, result.takeWarnings());
  diagnostics = errors.concat(warnings);
  const hasError = !document || result.hasError() || errors.some((d) => d.severity === 1 || d.severity === 'error');
  if (hasError) {
    let text = formatDiagnostics(diagnostics, options);
    if (!text) text = 'error: compilation failed\n';
    return { status: 'errors', diagnostics: text };
  }
  try {
    const pdf = compiler.pdf(document);
    if (options.format === 'png') writePng(pdf, document.numOfPages, options);
    else replaceFile(options.output, pdf, !options.watching);
  } catch (e) {
    const detail = e.stderr ? String(e.stderr).trim() : e.message;
    return { status: 'errors', diagnostics: `${formatDiagnostics(diagnostics, options)}error: ${detail}\n` };
  }
  return {
    status: diagnostics.length > 0 ? 'warnings' : 'success',
    diagnostics: formatDiagnostics(diagnostics, options),
  };
}

const END_SIGNALS = ['SIGTERM', 'SIGINT', 'SIGHUP'];
const exitOnSignal = () => process.exit(0);

// While idle the program ends normally on these signals. Around a compile, which holds the event
// loop, they keep their default action, so a stop request ends a long compile at once; files are
// only ever renamed into place complete, so nothing half-written is left.
function catchEndSignals(on) {
  for (const name of END_SIGNALS) {
    if (on) process.on(name, exitOnSignal);
    else process.removeListener(name, exitOnSignal);
  }
}

function clock() {
  const now = new Date();
  return [now.getHours(), now.getMinutes(), now.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

// --- commands ---------------------------------------------------------------

function runCompile(options) {
  const compiler = createCompiler(options);
  catchEndSignals(false);
  const outcome = compileOnce(compiler, options);
  catchEndSignals(true);
  if (outcome.diagnostics) printErr(outcome.diagnostics);
  return outcome.status === 'errors' ? 1 : 0;
}

function fileSignature(file) {
  try {
    const st = fs.statSync(file, { bigint: true });
    // No change time: a rename updates it a moment after the new entry is visible, which would
    // compile the same replacement twice.
    return `${st.dev}:${st.ino}:${st.size}:${st.mtimeNs}`;
  } catch {
    return 'missing';
  }
}

function runWatch(options) {
  options.watching = true;
  const compiler = createCompiler(options);
  const parent = process.ppid;
  let signature = null;
  let pending = false;

  printErr(`watching ${options.input}\nwriting to ${options.output}\n\n`);

  const check = () => {
    // An orphaned watcher has nobody left to serve.
    if (process.ppid !== parent) process.exit(0);
    const now = fileSignature(options.input);
    if (now === signature) return;
    signature = now;
    const start = process.hrtime.bigint();
    catchEndSignals(false);
    const outcome = compileOnce(compiler, options);
    catchEndSignals(true);
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    const phrase = outcome.status === 'success' ? 'compiled successfully'
      : outcome.status === 'warnings' ? 'compiled with warnings' : 'compiled with errors';
    // Diagnostics and status leave in one write, so a reader sees them together.
    printErr(`${outcome.diagnostics}[${clock()}] ${phrase} in ${ms.toFixed(2)}ms\n`);
    try {
      compiler.evictCache(30);
    } catch { /* cache eviction is best effort */ }
  };

  const schedule = () => {
    if (pending) return;
    pending = true;
    setImmediate(() => {
      pending = false;
      check();
    });
  };

  // The folder watch reacts at once to a file renamed over the input; the
  // poll catches whatever the watch misses (a recreated folder, other file systems).
  let watcher = null;
  const watchFolder = () => {
    if (watcher) return;
    try {
      watcher = fs.watch(path.dirname(options.input), { persistent: false }, () => schedule());
      watcher.on('error', () => {
        try { watcher.close(); } catch { /* closed */ }
        watcher = null;
      });
    } catch {
      watcher = null;
    }
  };
  watchFolder();
  setInterval(() => {
    watchFolder();
    check();
  }, 20);
  check();
}

function engineVersion() {
  const compiler = loadEngine().NodeCompiler.create({ workspace: os.tmpdir() });
  try {
    const result = compiler.compile({ mainFileContent: '#metadata(str(sys.version)) <typst-version>' });
    if (result.result) {
      const found = compiler.query(result.result, { selector: '<typst-version>', field: 'value' });
      if (Array.isArray(found) && found.length > 0) return String(found[0]);
    }
  } catch { /* reported as unknown below */ }
  return 'unknown';
}

function main(argv) {
  catchEndSignals(true);

  if (argv.length === 1 && (argv[0] === '--version' || argv[0] === '-V')) {
    const enginePackage = require(`${ENGINE_PACKAGE}/package.json`);
    writeAll(1, `typst ${engineVersion()} (${ENGINE_PACKAGE} ${enginePackage.version})\n`);
    return 0;
  }
  const command = argv[0];
  try {
    if (command === 'compile' || command === 'c') return runCompile(parseArguments(argv.slice(1)));
    if (command === 'watch' || command === 'w') {
      runWatch(parseArguments(argv.slice(1)));
      return null;
    }
    if (command === undefined) throw new UsageError('a subcommand is required: compile, watch or --version');
    throw new UsageError(`unrecognized subcommand '${command}'`);
  } catch (e) {
    if (e instanceof UsageError) {
      printErr(`error: ${e.message}\n\nUsage: typst compile|watch [--root DIR] [--ppi N] [--diagnostic-format human|short] INPUT [OUTPUT]\n`);
      return 2;
    }
    printErr(`error: ${e.message}\n`);
    return 1;
  }
}

const status = main(process.argv.slice(2));
if (status !== null) process.exitCode = status;
