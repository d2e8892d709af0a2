// The committed images are what the page files promise: PNGs of the right size in 8-bit RGBA with
// sound chunks, a looping GIF89a of 120 frames on one 256-colour table, an ICO holding a PNG.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { crc32 } from 'node:zlib';

const asset = (name) => readFileSync(new URL(`../../assets/${name}`, import.meta.url));

function pngHeader(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let offset = 8;
  const chunks = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const stored = bytes.readUInt32BE(offset + 8 + length);
    assert.equal(crc32(bytes.subarray(offset + 4, offset + 8 + length)) >>> 0, stored, `${type} checksum`);
    chunks.push(type);
    offset += 12 + length;
  }
  assert.equal(chunks[0], 'IHDR');
  assert.equal(chunks.at(-1), 'IEND');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], colourType: bytes[25] };
}

test('the wordmark and the icon are 8-bit RGBA PNGs of their sizes', () => {
  assert.deepEqual(pngHeader(asset('velmora_logo.png')), { width: 1024, height: 512, depth: 8, colourType: 6 });
  assert.deepEqual(pngHeader(asset('favicon.png')), { width: 512, height: 512, depth: 8, colourType: 6 });
});

test('the ICO holds one 16 x 16 32-bit image stored as PNG', () => {
  const ico = asset('favicon.ico');
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2), ico.readUInt16LE(4)], [0, 1, 1]);
  assert.deepEqual([ico[6], ico[7], ico.readUInt16LE(12)], [16, 16, 32]);
  const size = ico.readUInt32LE(14);
  const offset = ico.readUInt32LE(18);
  assert.equal(offset + size, ico.length);
  assert.deepEqual(pngHeader(ico.subarray(offset)), { width: 16, height: 16, depth: 8, colourType: 6 });
});

test('the backdrop: GIF89a 426 x 238, one 256-colour table, 120 frames looping forever', () => {
  const gif = asset('hero_banner.gif');
  assert.equal(gif.toString('latin1', 0, 6), 'GIF89a');
  assert.deepEqual([gif.readUInt16LE(6), gif.readUInt16LE(8)], [426, 238]);
  const flags = gif[10];
  assert.equal(flags & 0x80, 0x80, 'global colour table');
  assert.equal(2 << (flags & 0x07), 256);
  let offset = 13 + 3 * 256;
  const skipSubBlocks = () => {
    while (gif[offset] !== 0) offset += gif[offset] + 1;
    offset += 1;
  };
  const delays = [];
  let loops = null;
  let localTables = 0;
  for (;;) {
    const introducer = gif[offset];
    if (introducer === 0x3b) break;
    if (introducer === 0x21) {
      const label = gif[offset + 1];
      if (label === 0xf9) delays.push(gif.readUInt16LE(offset + 4) * 10);
      if (label === 0xff && gif.toString('latin1', offset + 3, offset + 14) === 'NETSCAPE2.0') {
        loops = gif.readUInt16LE(offset + 16);
      }
      offset += 2;
      skipSubBlocks();
    } else if (introducer === 0x2c) {
      const imageFlags = gif[offset + 9];
      if (imageFlags & 0x80) localTables += 1;
      offset += 10;
      offset += 1; // LZW minimum code size
      skipSubBlocks();
    } else {
      assert.fail(`unexpected block 0x${introducer.toString(16)} at ${offset}`);
    }
  }
  assert.equal(delays.length, 120);
  assert.equal(delays.filter((ms) => ms === 70).length, 79);
  assert.equal(delays.filter((ms) => ms === 60).length, 41);
  assert.equal(delays.reduce((sum, ms) => sum + ms, 0), 7990);
  assert.equal(loops, 0, 'loops forever');
  assert.equal(localTables, 0);
});
