// Outbound requests never reach this machine or the local network, whatever form the address
// takes and wherever a redirect points.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PUBLIC_INTERNET } from '../../src/net/ip-policy.js';
import { Limiter } from '../../src/net/limiter.js';
import { checkTarget, OutboundError, type Outbound } from '../../src/net/safe-fetch.js';
import { TEST_POLICY, page, startInProcess, startRemoteSite, stubResolver, type InProcess, type RemoteSite } from '../fixtures/remote-site.js';

const resolver = stubResolver({
  'public.example': '93.184.216.34',
  'loopback.example': '127.0.0.1',
  'private.example': '10.1.2.3',
  'metadata.example': '169.254.169.254',
  'v6-loopback.example': '::1',
  'mapped.example': '::ffff:127.0.0.1',
  'ula.example': 'fd00::1',
  'zero.example': '0.0.0.0',
  'cgnat.example': '100.64.1.1',
  'nat64.example': '64:ff9b::a01:203',
  'sixtofour.example': '2002:a01:203::1',
  'mixed.example': ['93.184.216.34', '192.168.1.4'],
});
const shipped: Outbound = { policy: PUBLIC_INTERNET, resolve: resolver, limiter: new Limiter({ total: 8, perHost: 2, queue: 200 }) };

async function outcome(link: string): Promise<string> {
  try {
    await checkTarget(new URL(link), shipped);
    return 'allowed';
  } catch (error) {
    return error instanceof OutboundError ? error.kind : 'threw';
  }
}

describe('the shipped policy', () => {
  it.each([
    ['http://loopback.example/', 'refused'],
    ['http://private.example/', 'refused'],
    ['http://metadata.example/latest/meta-data/', 'refused'],
    ['http://v6-loopback.example/', 'refused'],
    ['http://mapped.example/', 'refused'],
    ['http://ula.example/', 'refused'],
    ['http://zero.example/', 'refused'],
    ['http://cgnat.example/', 'refused'],
    ['http://nat64.example/', 'refused'],
    ['http://sixtofour.example/', 'refused'],
    ['http://mixed.example/', 'refused'],
    ['http://2130706433/', 'refused'],
    ['http://0x7f000001/', 'refused'],
    ['http://0177.0.0.1/', 'refused'],
    ['http://0xa9.254.169.254/', 'refused'],
    ['http://[::1]/', 'refused'],
    ['http://[::ffff:a9fe:a9fe]/', 'refused'],
    ['http://user:pass@public.example/', 'refused'],
    ['http://public.example@127.0.0.1/', 'refused'],
    ['http://localhost/', 'refused'],
    ['http://printer.local/', 'refused'],
    ['http://db.internal/', 'refused'],
    ['http://intranet/', 'refused'],
    ['http://public.example:22/', 'refused'],
    ['ftp://public.example/', 'invalid'],
    ['file:///etc/passwd', 'invalid'],
    ['http://nowhere.example/', 'unreachable'],
    ['http://public.example/', 'allowed'],
    ['https://public.example:8443/a?b=c', 'allowed'],
  ])('%s is %s', async (link, expected) => {
    expect(await outcome(link)).toBe(expected);
  });
});

describe('redirects and the fetch endpoints', () => {
  let site: RemoteSite;
  let server: InProcess;
  const base = () => `http://site.example:${site.port}`;

  beforeAll(async () => {
    site = await startRemoteSite();
    site.route('/secret', page('<title>Internal admin</title>'));
    site.route('/to-private', (_req, res) => {
      res.writeHead(302, { Location: `http://private.example:${site.port}/secret` });
      res.end();
    });
    // Reachable at 127.0.0.1 (which the test policy admits) but also private: refused all the same.
    site.route('/to-mixed', (_req, res) => {
      res.writeHead(301, { Location: `http://split.example:${site.port}/secret` });
      res.end();
    });
    site.route('/to-literal', (_req, res) => {
      res.writeHead(307, { Location: `http://0x7f000002:${site.port}/secret` });
      res.end();
    });
    site.route('/loop', (_req, res) => {
      res.writeHead(302, { Location: '/loop' });
      res.end();
    });
    server = await startInProcess({
      netPolicy: TEST_POLICY,
      resolver: stubResolver({ 'site.example': '127.0.0.1', 'private.example': '10.1.2.3', 'split.example': ['127.0.0.1', '10.0.0.1'] }),
    });
  });
  afterAll(async () => {
    await server.close();
    await site.close();
  });

  it('checks every hop of a redirect again', async () => {
    for (const hop of ['/to-private', '/to-mixed', '/to-literal']) {
      const answer = await server.request('GET', `/api/content-resolve?url=${encodeURIComponent(base() + hop)}`);
      expect(answer.status).toBe(200);
      expect(answer.json.resolution).toEqual({
        preview: null,
        reader: null,
        note: "Halvi doesn't open addresses on your own computer or local network.",
      });
    }
    expect(site.hits.get('/secret')).toBeUndefined();
  });

  it('stops after a few redirects', async () => {
    const answer = await server.request('GET', `/api/content-resolve?url=${encodeURIComponent(`${base()}/loop`)}`);
    expect(answer.json.resolution.note).toBe("This page couldn't be reached.");
    expect(site.hits.get('/loop')).toBe(6);
  });

  it('refuses private targets on the image proxy with its own words', async () => {
    const answer = await server.request('GET', `/api/image-proxy?url=${encodeURIComponent(`http://private.example:${site.port}/a.png`)}`);
    expect(answer.status).toBe(403);
    expect(answer.json.error).toBe("Halvi doesn't load images from your own computer or local network.");
  });
});
