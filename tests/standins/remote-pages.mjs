// A stand-in for the web's pages and pictures on 127.0.0.1: /image/<width>x<height>.svg answers a
// picture of that size (with CORS, so the page may read it back); every other path is a 404.
import { createServer } from "node:http";

export async function startRemotePages() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    const size = /^\/image\/(\d+)x(\d+)\.svg$/.exec(request.url.split("?")[0]);
    if (!size) {
      response.writeHead(404, { "access-control-allow-origin": "*" }).end();
      return;
    }
    const [, width, height] = size;
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}"><rect width="100%" height="100%" fill="#c07830"/><circle cx="50%" cy="50%" r="30%" fill="#2c2520"/></svg>`;
    response.writeHead(200, { "content-type": "image/svg+xml", "access-control-allow-origin": "*", "cache-control": "no-store" });
    response.end(svg);
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    image: (width, height) => `${origin}/image/${width}x${height}.svg`,
    missing: () => `${origin}/missing.png`,
    close: () => new Promise((done) => server.close(done)),
  };
}
