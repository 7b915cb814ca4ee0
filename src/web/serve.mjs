// Serves a folder of static files on 127.0.0.1 (the web page, for scripts/web.sh and the browser tests), cross-origin
// isolated: the page then has shared memory and runs its threads build.
// usage: node src/web/serve.mjs FOLDER [PORT] [--not-isolated]
//   PORT 0 or none: a free port; the address is printed. --not-isolated: without the isolation headers, as a server
//   that knows nothing of them serves the page (which then runs on one thread).
import {createServer} from 'node:http';
import {createReadStream, realpathSync, statSync} from 'node:fs';
import {extname, join, sep} from 'node:path';
import {pipeline} from 'node:stream';
import {pathToFileURL} from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
};

// The path of a request's target, or null when it is no URL at all ('//a:99999/', 'http://[').
function requestPath(target) {
  try {
    return new URL(target, 'http://localhost').pathname;
  } catch {
    return null;
  }
}

// Resolves a request path inside root, or null: nothing outside the folder is ever served, whatever
// the path says (dot segments, encoded slashes, symlinks out of it).
function resolveInside(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (decoded.includes('\0')) return null;
  let file = join(root, decoded);
  try {
    if (statSync(file).isDirectory()) file = join(file, 'index.html');
    file = realpathSync(file);
  } catch {
    return null;
  }
  return file === root || file.startsWith(root + sep) ? file : null;
}

// What makes a page cross-origin isolated: its own window group, and nothing from elsewhere that has not agreed to be
// loaded (the page loads nothing from elsewhere).
const isolation = {'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp'};

export function serve(folder, port = 0, {isolated = true} = {}) {
  const root = realpathSync(folder);
  const policy = isolated ? isolation : {};
  const server = createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, {Allow: 'GET, HEAD'}).end();
      return;
    }
    const path = requestPath(req.url);
    if (path === null) {
      res.writeHead(400, {'Content-Type': 'text/plain'}).end('bad request\n');
      return;
    }
    const file = resolveInside(root, path);
    let size;
    try {
      size = file && statSync(file).size;
    } catch {
      size = undefined; // gone since it was resolved
    }
    if (!file || size === undefined) {
      res.writeHead(404, {'Content-Type': 'text/plain'}).end('not found\n');
      return;
    }
    res.writeHead(200, {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Content-Length': size,
      'Cache-Control': 'no-cache',
      ...policy,
    });
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    // pipeline closes the file however the response ends: a client that hangs up midway too.
    pipeline(createReadStream(file), res, () => {});
  });
  // A request the parser cannot read at all gets its 400 and the connection closes; the server goes on.
  server.on('clientError', (err, socket) => {
    if (socket.writable && !socket.writableEnded) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    else socket.destroy();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  const isolated = !args.includes('--not-isolated');
  const [folder, port] = args.filter((a) => a !== '--not-isolated');
  if (!folder) {
    console.error('usage: node src/web/serve.mjs FOLDER [PORT] [--not-isolated]');
    process.exit(2);
  }
  const server = await serve(folder, Number(port || 0), {isolated});
  console.log(`RuziVeduz is served at http://127.0.0.1:${server.address().port}/ ` +
    `(${isolated ? 'cross-origin isolated: with threads' : 'not isolated: on one thread'}; Ctrl+C stops)`);
}
