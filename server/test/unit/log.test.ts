import { describe, expect, it } from 'vitest';
import { formatLine } from '../../src/log.js';

describe('log lines', () => {
  it.each([
    [{ token: 'sekrit-token' }, 'token=[redacted]'],
    [{ Authorization: 'Bearer sekrit-token' }, 'Authorization=[redacted]'],
    [{ cookie: 'session=sekrit-token' }, 'cookie=[redacted]'],
  ])('never writes a secret: %j', (fields, shown) => {
    const line = formatLine('info', 'sync.activated', fields);
    expect(line).not.toContain('sekrit');
    expect(line).toContain(shown);
  });

  it('keeps a hostile value on one line', () => {
    const line = formatLine('warn', 'request.unknown-key', { key: 'a\nlevel=error event=forged', n: 3 });
    expect(line.split('\n')).toHaveLength(1);
    expect(line).toBe('[data-server] level=warn event=request.unknown-key key="a\\nlevel=error event=forged" n=3');
  });
});
