// Dates as people read them: "1 May 2024, 12:03:09 UTC" for a PDF date
// ("D:20240501120309Z") or an RFC 3339 time ("2024-05-01T12:03:09Z"), in
// the time zone the file wrote, not converted. Anything else: null.
const months = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
  "November", "December"];

function zone(text: string | undefined): string {
  if (!text || text === "Z") return text === "Z" ? " UTC" : "";
  const m = /^([+-])(\d{2})'?:?(\d{2})?'?$/.exec(text);
  if (!m) return "";
  return ` UTC${m[1]}${m[2]}:${m[3] ?? "00"}`;
}

function compose(y: string, mo?: string, d?: string, h?: string, mi?: string, s?: string, z?: string): string | null {
  const month = mo ? Number(mo) : 1;
  const day = d ? Number(d) : 1;
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  if (!mo) return y;
  if (!d) return `${months[month - 1]} ${y}`;
  const date = `${day} ${months[month - 1]} ${y}`;
  if (!h) return date;
  if (Number(h) > 23 || (mi && Number(mi) > 59) || (s && Number(s) > 60)) return null;
  return `${date}, ${h}:${mi ?? "00"}${s ? `:${s}` : ""}${zone(z)}`;
}

export function readableDate(value: string): string | null {
  const text = value.trim();
  const pdf = /^D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(Z|[+-]\d{2}'?\d{2}?'?)?$/.exec(text);
  if (pdf) return compose(pdf[1]!, pdf[2], pdf[3], pdf[4], pdf[5], pdf[6], pdf[7]);
  const iso = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?(Z|[+-]\d{2}:\d{2})?)?$/.exec(text);
  if (iso) return compose(iso[1]!, iso[2], iso[3], iso[4], iso[5], iso[6], iso[7]);
  return null;
}
