// Which outbound targets are allowed: public unicast addresses on the usual web ports, nothing on
// this machine or the local network. The check runs on addresses after DNS, so a public name that
// resolves to 127.0.0.1 is refused just like the literal.
import ipaddr from 'ipaddr.js';

export interface NetPolicy {
  /** Whether a connection to this (already resolved) address may be made. */
  allowsAddress(address: string): boolean;
  allowsPort(port: number): boolean;
}

const BLOCKED_V4 = [
  '0.0.0.0/8', '10.0.0.0/8', '100.64.0.0/10', '127.0.0.0/8', '169.254.0.0/16', '172.16.0.0/12', '192.0.0.0/24',
  '192.0.2.0/24', '192.168.0.0/16', '198.18.0.0/15', '198.51.100.0/24', '203.0.113.0/24', '224.0.0.0/4', '240.0.0.0/4',
].map((cidr) => ipaddr.IPv4.parseCIDR(cidr));

const BLOCKED_V6 = ['::/128', '::1/128', 'fc00::/7', 'fe80::/10', 'ff00::/8'].map((cidr) => ipaddr.IPv6.parseCIDR(cidr));

const NAT64 = ipaddr.IPv6.parseCIDR('64:ff9b::/96');
const SIX_TO_FOUR = ipaddr.IPv6.parseCIDR('2002::/16');

/** The IPv4 address an IPv6 form carries (mapped, NAT64, 6to4), or null when it carries none. */
function embeddedV4(address: ipaddr.IPv6): ipaddr.IPv4 | null {
  if (address.isIPv4MappedAddress()) return address.toIPv4Address();
  const bytes = address.toByteArray();
  if (address.match(NAT64)) return new ipaddr.IPv4(bytes.slice(12, 16));
  if (address.match(SIX_TO_FOUR)) return new ipaddr.IPv4(bytes.slice(2, 6));
  return null;
}

function publicV4(address: ipaddr.IPv4): boolean {
  return address.range() === 'unicast' && !BLOCKED_V4.some((cidr) => address.match(cidr));
}

/** True only for a public unicast address; anything unparsable is refused. */
export function isPublicAddress(text: string): boolean {
  const bare = text.startsWith('[') && text.endsWith(']') ? text.slice(1, -1) : text;
  // Zone ids (fe80::1%eth0) only ever name local links.
  if (bare.includes('%') || !ipaddr.isValid(bare)) return false;
  const address = ipaddr.parse(bare);
  if (address.kind() === 'ipv4') return publicV4(address as ipaddr.IPv4);
  const v6 = address as ipaddr.IPv6;
  const inner = embeddedV4(v6);
  if (inner) return publicV4(inner);
  return v6.range() === 'unicast' && !BLOCKED_V6.some((cidr) => v6.match(cidr));
}

export const WEB_PORTS = new Set([80, 443, 8080, 8443]);

/** The only policy a shipped build has; tests pass their own to reach a loopback stand-in. */
export const PUBLIC_INTERNET: NetPolicy = {
  allowsAddress: isPublicAddress,
  allowsPort: (port) => WEB_PORTS.has(port),
};

const LOCAL_SUFFIXES = ['.local', '.internal', '.localhost', '.home.arpa', '.lan'];

/** Names that only ever mean something on this machine or its network, refused before any lookup. */
export function isLocalName(hostname: string): boolean {
  const name = hostname.toLowerCase().replace(/\.$/, '');
  if (name === '' || name === 'localhost' || name.endsWith('localhost')) return true;
  if (!name.includes('.')) return true;
  return LOCAL_SUFFIXES.some((suffix) => name.endsWith(suffix));
}
