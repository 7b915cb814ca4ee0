// The page's static server under hostile clients (ctest's web.serve): malformed request lines get 400 and the server
// goes on, aborted downloads close their files, and a seeded storm of malformed, slow, aborted and traversal requests
// leaves it answering every well-formed request. Runs src/web/serve.mjs as its own process on 127.0.0.1.
// usage: node tests/web/serve_test.mjs [WORDS]   (WORDS: only the tests whose name holds them)
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {mkdtempSync, mkdirSync, readdirSync, rmSync, symlinkSync, writeFileSync} from 'node:fs';
import {connect} from 'node:net';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const serveScript = join(here, '../../src/web/serve.mjs');
const seed = Number(process.env.RUZIVEDUZ_SERVE_SEED || Date.now() % 1000000);
const deadline = Date.now() + 240_000; // every loop below also stops here

const work = mkdtempSync(join(tmpdir(), 'ruziveduz-serve-'));
const site = join(work, 'site');
mkdirSync(site);
writeFileSync(join(site, 'index.html'), '<!doctype html><title>page</title>\n');
const big = Buffer.alloc(4 << 20, 'x'); // far more than a socket buffers: a download stays open until read
writeFileSync(join(site, 'big.bin'), big);
writeFileSync(join(work, 'secret.txt'), 'outside the site\n');
symlinkSync(join(work, 'secret.txt'), join(site, 'out-link.txt'));

let server;
let port;
let exited = null;

function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn(process.execPath, [serveScript, site, '0'], {stdio: ['ignore', 'pipe', 'pipe']});
    server.on('exit', (code, signal) => {
      exited = {code, signal};
    });
    let out = '';
    server.stderr.on('data', (d) => process.stderr.write(`serve: ${d}`));
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/127\.0\.0\.1:(\d+)\//);
      if (m) resolve(Number(m[1]));
    });
    server.on('error', reject);
    setTimeout(() => reject(new Error('the server did not start in 10 s')), 10_000).unref();
  });
}

// Sends raw bytes and collects the answer until the server closes or `ms` pass.
function raw(bytes, ms = 3000) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    let answer = '';
    const done = () => {
      socket.destroy();
      resolve(answer);
    };
    socket.setTimeout(ms, done);
    socket.on('data', (d) => {
      answer += d.toString('latin1');
    });
    socket.on('end', done);
    socket.on('error', done);
    socket.on('connect', () => socket.write(bytes));
  });
}

const status = (answer) => Number((answer.match(/^HTTP\/1\.[01] (\d{3})/) || [])[1] || 0);

async function get(path) {
  const answer = await raw(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
  const end = answer.indexOf('\r\n\r\n');
  return {status: status(answer), head: answer.slice(0, end + 2), body: answer.slice(end + 4)};
}

function openDescriptors() {
  return readdirSync(`/proc/${server.pid}/fd`).length;
}

// An aborted download: the request, a first piece of the answer, then the connection dropped.
function abortedDownload() {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    const done = () => {
      socket.destroy();
      resolve();
    };
    socket.setTimeout(3000, done);
    socket.once('data', done);
    socket.on('error', done);
    socket.on('connect', () => socket.write('GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'));
  });
}

async function settledDescriptors(limit) {
  let n = openDescriptors();
  for (let i = 0; i < 50 && n > limit && Date.now() < deadline; ++i) {
    await new Promise((r) => setTimeout(r, 100));
    n = openDescriptors();
  }
  return n;
}

async function wellFormedRequestsAnswered() {
  const page = await get('/');
  assert.equal(page.status, 200);
  assert.match(page.body, /<title>page<\/title>/);
  // Cross-origin isolated, so that the page has shared memory for its threads.
  assert.match(page.head, /^Cross-Origin-Opener-Policy: same-origin\r$/mi);
  assert.match(page.head, /^Cross-Origin-Embedder-Policy: require-corp\r$/mi);
  assert.equal((await get('/index.html')).status, 200);
  assert.equal((await get('/missing.txt')).status, 404);
  const head = await raw('HEAD /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n');
  assert.equal(status(head), 200);
  assert.match(head, new RegExp(`Content-Length: ${big.length}`, 'i'));
}

const tests = {
  async 'malformed request targets get 400 and the server goes on'() {
    for (const line of ['GET //a:99999/ HTTP/1.1', 'GET http://[ HTTP/1.1', 'GET http://a:99999/x HTTP/1.1',
      'GET //[::1/ HTTP/1.1', 'GET /%E0%A4%A HTTP/1.1']) {
      const answer = await raw(`${line}\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
      assert.ok([400, 404].includes(status(answer)), `${line}: ${JSON.stringify(answer.slice(0, 60))}`);
      assert.equal(exited, null, `the server ended after ${line}`);
    }
    assert.equal(status(await raw('GET //a:99999/ HTTP/1.1\r\nHost: x\r\n\r\n')), 400);
    assert.equal(status(await raw('GET http://[ HTTP/1.1\r\nHost: x\r\n\r\n')), 400);
    assert.equal(status(await raw('NONSENSE\r\n\r\n')), 400);
    await wellFormedRequestsAnswered();
  },

  async 'a thousand aborted downloads leave the descriptors flat'() {
    for (let i = 0; i < 20; ++i) await abortedDownload(); // the server's own start-up descriptors settle
    const before = await settledDescriptors(0);
    for (let i = 0; i < 1000 && Date.now() < deadline; i += 10)
      await Promise.all(Array.from({length: 10}, abortedDownload));
    const after = await settledDescriptors(before + 5);
    assert.ok(after <= before + 5, `descriptors ${before} before, ${after} after 1,000 aborted downloads`);
    await wellFormedRequestsAnswered();
  },

  async 'a seeded storm of hostile clients leaves every well-formed request answered'() {
    let state = seed >>> 0 || 1;
    const random = (n) => {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      return state % n;
    };
    const traversals = ['/../secret.txt', '/..%2fsecret.txt', '/%2e%2e/secret.txt', '/%2e%2e%2fsecret.txt',
      '/out-link.txt', '//../secret.txt', '/./../../secret.txt', '/..\\secret.txt', '/%00', '/index.html%00.png',
      `/${'../'.repeat(30)}etc/passwd`, '/%c0%ae%c0%ae/secret.txt'];
    const junk = () => {
      const chars = 'GET /:[]%?#@\\ HTTP/1.1\r\n\0\xff\x7f{}"\'<>.';
      return Array.from({length: 1 + random(80)}, () => chars[random(chars.length)]).join('');
    };
    const kinds = [
      async () => {
        const path = traversals[random(traversals.length)];
        const answer = await get(path);
        assert.ok(!answer.body.includes('outside the site') && !answer.body.includes('root:'), `${path} served`);
      },
      async () => {
        await raw(junk(), 500);
      },
      async () => {
        await raw(`GET ${junk().replace(/[\r\n ]/g, '')} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`, 500);
      },
      abortedDownload,
      // A slow client: the request a few bytes at a time.
      () => new Promise((resolve) => {
        const socket = connect(port, '127.0.0.1');
        const request = 'GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n';
        let sent = 0;
        const finish = () => {
          clearInterval(timer);
          socket.destroy();
          resolve();
        };
        const timer = setInterval(() => {
          if (sent < request.length && socket.writable) socket.write(request.slice(sent, sent += 7));
        }, 10);
        socket.setTimeout(3000, finish);
        socket.on('end', finish);
        socket.on('error', finish);
      }),
      async () => {
        const methods = ['POST', 'PUT', 'DELETE', 'OPTIONS', 'G\0T', 'get'];
        await raw(`${methods[random(methods.length)]} / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`, 500);
      },
    ];
    for (let round = 0; round < 60 && Date.now() < deadline; ++round) {
      await Promise.all(Array.from({length: 8}, () => kinds[random(kinds.length)]()));
      assert.equal(exited, null, `the server ended in round ${round} (seed ${seed})`);
    }
    await wellFormedRequestsAnswered();
  },
};

let failed = 0;
try {
  port = await startServer();
  console.log(`serve test: seed ${seed} (RUZIVEDUZ_SERVE_SEED repeats it)`);
  for (const [name, test] of Object.entries(tests)) {
    if (process.argv[2] && !name.includes(process.argv[2])) continue;
    try {
      await test();
      console.log(`ok - ${name}`);
    } catch (e) {
      failed += 1;
      console.log(`FAILED - ${name}: ${e.message}`);
      if (exited) {
        console.log(`  the server had ended (${JSON.stringify(exited)}); starting it again`);
        exited = null;
        port = await startServer();
      }
    }
  }
} finally {
  server?.kill();
  rmSync(work, {recursive: true, force: true});
}
process.exit(failed ? 1 : 0);
