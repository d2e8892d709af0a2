// Builds the page files and the table the shell embeds them from:
//   node tools/build.mjs --out DIR --embed DIR --settings FILE
// --out receives the page files, each at the path of its key. --embed receives the table: each file
// compressed with Brotli ("<n>.br", n its place in the table), "page_file_table.h" (keys and content
// types for C++), "page_files_data.cpp" (the streams placed in the executable by the assembler, and
// the shell's table of them) and "page_files.json" (the same table for the page's tests and the
// fuzzing seeds). FILE is the JSON of the page's built-in settings (written by CMake from
// cmake/settings.cmake). esbuild bundles the main module and the link opener's module separately,
// each naming the other by its fixed file name, so the two refer to one another exactly as the
// document expects.
import { build } from 'esbuild';
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants as zlib } from 'node:zlib';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The page files, in the order the shell embeds them. The only place their names are written: the
// key (the URL path the page asks for, with the build tag the files refer to each other by), the
// content type it is served with, and its source in this folder. The document and the sources name
// a file by its source ("/src/main.jsx", an imported image); the build puts the key in its place.
const PAGE_FILES = [
  { role: 'document', key: '/index.html', contentType: 'text/html', source: 'index.html' },
  { role: 'mainScript', key: '/assets/index-C_NjSlzw.js', contentType: 'text/javascript', source: 'src/main.jsx' },
  { role: 'openerScript', key: '/assets/index-e-ECvtrt.js', contentType: 'text/javascript', source: 'src/opener.js' },
  { role: 'stylesheet', key: '/assets/index-oRHsMxAg.css', contentType: 'text/css', source: 'src/styles.css' },
  { role: 'logo', key: '/assets/velmora_logo-BVoU8kPy.png', contentType: 'image/png', source: 'assets/velmora_logo.png' },
  { role: 'backdrop', key: '/assets/hero_banner-DtpzfYIY.gif', contentType: 'image/gif', source: 'assets/hero_banner.gif' },
  { role: 'iconPng', key: '/favicon.png', contentType: 'image/png', source: 'assets/favicon.png' },
  { role: 'iconIco', key: '/favicon.ico', contentType: 'image/vnd.microsoft.icon', source: 'assets/favicon.ico' },
];
const FILE = Object.fromEntries(PAGE_FILES.map((file) => [file.role, file]));
const sourcePath = (file) => path.join(WEB, ...file.source.split('/'));

// Images imported by the sources, and the key each one is served under.
const IMAGES = Object.fromEntries([FILE.logo, FILE.backdrop].map((file) => [sourcePath(file), file.key]));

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

// Bundles one module; `shared` is a module of the other page file, imported by that file's name.
async function bundle(file, shared, other, settings) {
  const result = await build({
    entryPoints: [sourcePath(file)],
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
    plugins: [pageNames({ [path.join(WEB, ...shared.split('/'))]: relativeTo(file.key, other.key) })],
    logLevel: 'warning',
    outfile: path.join('out', file.key),
  });
  return result.outputFiles[0].text;
}

// The document with each file it names by its source ("/src/main.jsx") named by its key.
async function pageDocument() {
  let document = await readFile(sourcePath(FILE.document), 'utf8');
  for (const file of PAGE_FILES) document = document.replaceAll(`"/${file.source}"`, `"${file.key}"`);
  return document;
}

// The text as a C string literal (the table's texts and paths are printable).
const cString = (text) => `"${text.replace(/[\\"]/g, (c) => `\\${c}`).replace(/\n/g, '\\n')}"`;
// The role as a C++ constant: "mainScript" -> "MAIN_SCRIPT".
const constantName = (role) => role.replace(/[A-Z]/g, (c) => `_${c}`).toUpperCase();

function tableHeader() {
  return `// Generated by apps/desktop/web/tools/build.mjs, which names the page files; do not edit.
// The page files in the order the shell embeds them: the key (the URL path the page asks for) and
// the content type each is served with.
#pragma once

#include <string_view>

namespace velmora::page_files {

struct PageFile {
  std::string_view key;
  std::string_view content_type;
};

${PAGE_FILES.map((file) => `inline constexpr PageFile ${constantName(file.role)}{${cString(file.key)}, ${cString(file.contentType)}};`).join('\n')}

inline constexpr PageFile ALL[] = {${PAGE_FILES.map((file) => constantName(file.role)).join(', ')}};

}  // namespace velmora::page_files
`;
}

// The streams placed in the executable by the assembler's .incbin (no conversion to source text, so
// the 3 MB animation costs nothing to compile), in the object format's section: ELF (read-only data,
// symbols hidden from other modules) or PE/COFF (a read-only "dr" section; PE has no symbol
// visibility and no .previous), and the shell's table of them.
function dataSource(streams) {
  const symbol = (n) => `velmora_page_file_${n}`;
  const incbins = streams
    .map((stream, n) =>
      [
        `  ".global ${symbol(n)}\\n" VELMORA_PAGE_HIDDEN("${symbol(n)}")`,
        `  "${symbol(n)}:\\n"`,
        `  ${cString(`.incbin ${cString(stream)}\n`)}`,
        `  ".global ${symbol(n)}_end\\n" VELMORA_PAGE_HIDDEN("${symbol(n)}_end")`,
        `  "${symbol(n)}_end:\\n"`,
      ].join('\n'),
    )
    .join('\n');
  const declarations = streams
    .map((_, n) => `extern const unsigned char ${symbol(n)}[];\nextern const unsigned char ${symbol(n)}_end[];`)
    .join('\n');
  const rows = PAGE_FILES.map(
    (file, n) => `    EmbeddedAsset{page_files::${constantName(file.role)}.key, stream(${symbol(n)}, ${symbol(n)}_end)},`,
  ).join('\n');
  return `// Generated by apps/desktop/web/tools/build.mjs, which names the page files; do not edit.
// The page files' Brotli streams in the executable, and the shell's table of them.
#include <array>
#include <cstddef>
#include <span>

#include "page_file_table.h"
#include "shell/page_files.h"

#if defined(_WIN32)
#define VELMORA_PAGE_SECTION ".section .rdata$velmora_page_files,\\"dr\\"\\n"
#define VELMORA_PAGE_HIDDEN(symbol) ""
#define VELMORA_PAGE_SECTION_END ".text\\n"
#else
#define VELMORA_PAGE_SECTION ".section .rodata.velmora_page_files,\\"a\\",@progbits\\n"
#define VELMORA_PAGE_HIDDEN(symbol) ".hidden " symbol "\\n"
#define VELMORA_PAGE_SECTION_END ".previous\\n"
#endif

__asm__(
  VELMORA_PAGE_SECTION
${incbins}
  VELMORA_PAGE_SECTION_END);

extern "C" {
${declarations}
}

namespace velmora::shell {

namespace {

std::span<const unsigned char> stream(const unsigned char* begin, const unsigned char* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

const std::array<EmbeddedAsset, ${PAGE_FILES.length}> EMBEDDED_ASSETS = {
${rows}
};

}  // namespace

std::span<const EmbeddedAsset> embedded_assets() {
  return EMBEDDED_ASSETS;
}

}  // namespace velmora::shell
`;
}

// Writes the text unless the file already holds it, so that an unchanged table rebuilds nothing.
async function writeIfChanged(file, content) {
  const old = await readFile(file).catch(() => null);
  if (old === null || !old.equals(Buffer.from(content))) await writeFile(file, content);
}

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i];
    if (!['--out', '--embed', '--settings'].includes(name)) throw new Error(`unknown option ${name}`);
    options[name.slice(2)] = argv[i + 1];
  }
  if (!options.out || !options.embed || !options.settings) {
    throw new Error('usage: build.mjs --out DIR --embed DIR --settings FILE');
  }
  return options;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const settings = JSON.parse(await readFile(options.settings, 'utf8'));
  const out = path.resolve(options.out);
  const embed = path.resolve(options.embed);
  const target = (file) => path.join(out, ...file.key.split('/').filter(Boolean));
  await mkdir(path.join(out, 'assets'), { recursive: true });
  await mkdir(embed, { recursive: true });

  const built = {
    [FILE.mainScript.role]: await bundle(FILE.mainScript, FILE.openerScript.source, FILE.openerScript, settings),
    [FILE.openerScript.role]: await bundle(FILE.openerScript, 'src/bridge.js', FILE.mainScript, settings),
    [FILE.stylesheet.role]: (
      await build({
        entryPoints: [sourcePath(FILE.stylesheet)],
        bundle: true,
        write: false,
        minify: true,
        charset: 'utf8',
        logLevel: 'warning',
        outfile: path.join('out', 'styles.css'),
      })
    ).outputFiles[0].text,
    [FILE.document.role]: await pageDocument(),
  };

  // The references between the files must name the files exactly.
  const expect = (text, needle, what) => {
    if (!text.includes(needle)) throw new Error(`${what} does not refer to ${needle}`);
  };
  const main = built[FILE.mainScript.role];
  expect(main, `"${relativeTo(FILE.mainScript.key, FILE.openerScript.key)}"`, 'the main module');
  expect(main, FILE.logo.key, 'the main module');
  expect(main, FILE.backdrop.key, 'the main module');
  const opener = built[FILE.openerScript.role];
  expect(opener, `"${relativeTo(FILE.openerScript.key, FILE.mainScript.key)}"`, 'the opener module');
  for (const file of [FILE.mainScript, FILE.stylesheet, FILE.iconPng, FILE.iconIco]) {
    expect(built[FILE.document.role], `"${file.key}"`, 'the document');
  }

  const streams = [];
  for (const [n, file] of PAGE_FILES.entries()) {
    if (built[file.role] !== undefined) {
      await writeFile(target(file), built[file.role]);
    } else {
      await copyFile(sourcePath(file), target(file));
    }
    const bytes = await readFile(target(file));
    const stream = path.join(embed, `${n}.br`);
    await writeFile(
      stream,
      brotliCompressSync(bytes, {
        params: {
          [zlib.BROTLI_PARAM_QUALITY]: zlib.BROTLI_MAX_QUALITY,
          [zlib.BROTLI_PARAM_LGWIN]: zlib.BROTLI_MAX_WINDOW_BITS,
          [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length,
        },
      }),
    );
    streams.push(stream);
  }
  await writeIfChanged(path.join(embed, 'page_file_table.h'), tableHeader());
  await writeFile(path.join(embed, 'page_files_data.cpp'), dataSource(streams));
  const table = PAGE_FILES.map((file, n) => ({
    role: file.role,
    key: file.key,
    contentType: file.contentType,
    file: target(file),
    stream: streams[n],
  }));
  await writeFile(path.join(embed, 'page_files.json'), `${JSON.stringify({ files: table }, null, 2)}\n`);
}

main().catch((error) => {
  console.error(`page build: ${error.message ?? error}`);
  process.exit(1);
});
