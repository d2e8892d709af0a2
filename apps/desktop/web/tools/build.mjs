// Builds the eight page files into a folder, each at the path of its key:
//   node tools/build.mjs --out DIR --settings FILE
// FILE is the JSON of the page's built-in settings (written by CMake from cmake/settings.cmake).
// esbuild bundles the main module and the link opener's module separately, each naming the other
// by its fixed file name, so the two refer to one another exactly as the document expects.
import { build } from 'esbuild';
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The page files: key (URL path) and where it comes from.
const PAGE_FILES = {
  document: '/index.html',
  main: '/assets/index-C_NjSlzw.js',
  opener: '/assets/index-e-ECvtrt.js',
  stylesheet: '/assets/index-oRHsMxAg.css',
  logo: '/assets/velmora_logo-BVoU8kPy.png',
  backdrop: '/assets/hero_banner-DtpzfYIY.gif',
  iconPng: '/favicon.png',
  iconIco: '/favicon.ico',
};

// Images imported by the sources, and the key each one is served under.
const IMAGES = {
  [path.join(WEB, 'assets', 'velmora_logo.png')]: PAGE_FILES.logo,
  [path.join(WEB, 'assets', 'hero_banner.gif')]: PAGE_FILES.backdrop,
};

const relativeTo = (from, to) => `./${path.posix.relative(path.posix.dirname(from), to)}`;

// Resolves the sources' own names of the shared modules to the fixed names of the page files:
// the main module's dynamic import of the opener, the opener's import of the main module, and the
// images (as their URL paths).
function pageNames(externals) {
  return {
    name: 'velmora-page-names',
    setup(pluginBuild) {
      pluginBuild.onResolve({ filter: /.*/ }, (args) => {
        if (args.kind === 'entry-point' || !args.importer) return undefined;
        const resolved = path.resolve(args.resolveDir, args.path);
        if (externals[resolved]) return { path: externals[resolved], external: true };
        if (IMAGES[resolved]) return { path: resolved, namespace: 'velmora-image' };
        return undefined;
      });
      pluginBuild.onLoad({ filter: /.*/, namespace: 'velmora-image' }, (args) => ({
        contents: `export default ${JSON.stringify(IMAGES[args.path])};`,
        loader: 'js',
      }));
    },
  };
}

async function bundle(entry, key, externals, settings) {
  const result = await build({
    entryPoints: [path.join(WEB, 'src', entry)],
    bundle: true,
    write: false,
    format: 'esm',
    target: ['es2020', 'safari15'],
    minify: true,
    legalComments: 'none',
    charset: 'utf8',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    define: { __VELMORA_SETTINGS__: JSON.stringify(settings) },
    plugins: [pageNames(externals)],
    logLevel: 'warning',
    outfile: path.join('out', key),
  });
  return result.outputFiles[0].text;
}

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i];
    if (name !== '--out' && name !== '--settings') throw new Error(`unknown option ${name}`);
    options[name.slice(2)] = argv[i + 1];
  }
  if (!options.out || !options.settings) throw new Error('usage: build.mjs --out DIR --settings FILE');
  return options;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const settings = JSON.parse(await readFile(options.settings, 'utf8'));
  const out = path.resolve(options.out);
  const target = (key) => path.join(out, ...key.split('/').filter(Boolean));
  await mkdir(path.join(out, 'assets'), { recursive: true });

  const main = await bundle(
    'main.jsx',
    PAGE_FILES.main,
    { [path.join(WEB, 'src', 'opener.js')]: relativeTo(PAGE_FILES.main, PAGE_FILES.opener) },
    settings,
  );
  const opener = await bundle(
    'opener.js',
    PAGE_FILES.opener,
    { [path.join(WEB, 'src', 'bridge.js')]: relativeTo(PAGE_FILES.opener, PAGE_FILES.main) },
    settings,
  );
  const css = await build({
    entryPoints: [path.join(WEB, 'src', 'styles.css')],
    bundle: true,
    write: false,
    minify: true,
    charset: 'utf8',
    logLevel: 'warning',
    outfile: path.join('out', 'styles.css'),
  });
  const document = await readFile(path.join(WEB, 'index.html'), 'utf8');

  // The references between the files must name the files exactly.
  const expect = (text, needle, what) => {
    if (!text.includes(needle)) throw new Error(`${what} does not refer to ${needle}`);
  };
  expect(main, `"${relativeTo(PAGE_FILES.main, PAGE_FILES.opener)}"`, 'the main module');
  expect(main, PAGE_FILES.logo, 'the main module');
  expect(main, PAGE_FILES.backdrop, 'the main module');
  expect(opener, `"${relativeTo(PAGE_FILES.opener, PAGE_FILES.main)}"`, 'the opener module');
  for (const key of [PAGE_FILES.main, PAGE_FILES.stylesheet, PAGE_FILES.iconPng, PAGE_FILES.iconIco]) {
    expect(document, `"${key}"`, 'the document');
  }

  await writeFile(target(PAGE_FILES.main), main);
  await writeFile(target(PAGE_FILES.opener), opener);
  await writeFile(target(PAGE_FILES.stylesheet), css.outputFiles[0].text);
  await writeFile(target(PAGE_FILES.document), document);
  await copyFile(path.join(WEB, 'assets', 'velmora_logo.png'), target(PAGE_FILES.logo));
  await copyFile(path.join(WEB, 'assets', 'hero_banner.gif'), target(PAGE_FILES.backdrop));
  await copyFile(path.join(WEB, 'assets', 'favicon.png'), target(PAGE_FILES.iconPng));
  await copyFile(path.join(WEB, 'assets', 'favicon.ico'), target(PAGE_FILES.iconIco));
}

main().catch((error) => {
  console.error(`page build: ${error.message ?? error}`);
  process.exit(1);
});
