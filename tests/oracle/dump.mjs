// Canonical, deterministic text dumps of a Jet database as two independent
// readers see it, for comparing a database before and after compaction or
// repair. Two dumps are equal exactly when the reader sees the same database.
//
//   node dump.mjs mdb-reader FILE [--raw-ids]   what mdb-reader reads
//   node dump.mjs mdbtools FILE [--raw-ids]     what mdb-tables, mdb-schema, mdb-export read
//   node dump.mjs stale-counts FILE             tables whose recorded row count is not their rows
//
// Layout: blocks, each a header line at column 0 followed by lines indented
// by two spaces. Lines inside a block are sorted (columns carry their
// position), so rows compare as multisets and block order never matters.
//
// What is left out or rewritten because compaction legitimately changes it:
//  - Row order: rows are packed and written in primary-key order.
//  - A table's object id is the page of its definition, so ids of objects
//    whose top byte is zero (the ones that are page numbers) are replaced by
//    "@" and the object's container/name path, in MSysObjects and in the
//    system-table columns that refer to objects (ID_COLUMNS). A reference
//    that is not remapped then shows another name, or "@dangling", where the
//    original shows the right name. A page-number reference to no object
//    (Access leaves some in MSysNavPane*) shows as "@dangling" whatever its
//    value, as any value that names no object in the new file keeps its
//    meaning. --raw-ids turns this off.
//  - The row count a table definition records is statistics that Access
//    lets lag (MSysACEs, MSysQueries) and compaction corrects; the dump
//    holds the count of rows read instead, and stale-counts reports the lag.
//  - mdb-reader's internal column offsets (fixed/variable positions) are not
//    exposed by its public API and may move when deleted columns' space is
//    reclaimed; columns are identified by their position in column order.
//  - Long values over LONG_VALUE chars are shown as a prefix, their length
//    and a SHA-256 digest, to keep diffs readable.
// The database password is never printed, only whether one is set and a
// digest of it.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { openSync, readSync, closeSync, readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const LONG_VALUE = 200;

// System-table columns that hold MSysObjects ids. (MSysNavPaneGroupCategories.
// SelectedObjectID is not one: it holds small numbers that are no object's id.)
const ID_COLUMNS = {
  MSysObjects: ["Id", "ParentId"],
  MSysACEs: ["ObjectId"],
  MSysNavPaneObjectIDs: ["Id"],
  MSysNavPaneGroups: ["ObjectID"],
  MSysNavPaneGroupToObjects: ["ObjectID"],
};

function digest(data) {
  return createHash("sha256").update(data).digest("hex").slice(0, 16);
}

function shorten(text, length, data) {
  if (length <= LONG_VALUE) return text;
  return `${text.slice(0, 64)}...[len ${length} sha256 ${digest(data)}]`;
}

function canonical(v) {
  if (v === null || v === undefined) return "NULL";
  if (typeof v === "boolean") return v ? "true" : "false";
  if (typeof v === "bigint") return `${v}n`;
  if (typeof v === "number") return Object.is(v, -0) ? "-0" : String(v);
  if (typeof v === "string") return shorten(JSON.stringify(v), v.length, v);
  if (Buffer.isBuffer(v)) return shorten(`0x${v.toString("hex")}`, v.length, v);
  if (v instanceof Date) return Number.isNaN(v.getTime()) ? "Date(invalid)" : v.toISOString();
  if (Array.isArray(v)) return `[${v.map((x) => canonical(x)).join(", ")}]`;
  if (typeof v === "object")
    return `{${Object.keys(v).sort().map((k) => `${k}: ${canonical(v[k])}`).join(", ")}}`;
  return String(v);
}

function printBlock(out, header, lines) {
  out.push(header);
  for (const l of [...lines].sort()) out.push(`  ${l}`);
}

// Object id -> "@container/name" for the ids that are page numbers.
function idNames(objects) {
  const byId = new Map(objects.map((o) => [o.id, o]));
  const path = (o) => {
    const parts = [];
    for (let cur = o, n = 0; cur && n < 16; cur = byId.get(cur.parent), n++) parts.unshift(cur.name);
    return parts.join("/");
  };
  const names = new Map();
  for (const o of objects) if (o.id !== null && ((o.id >>> 24) & 0xff) === 0) names.set(o.id, `@${path(o)}`);
  return names;
}

// How a value of an ID_COLUMNS column is shown.
function reference(v, names, raw) {
  if (names.has(v)) return names.get(v);
  if (names.size > 0 && typeof v === "number" && v !== 0 && ((v >>> 24) & 0xff) === 0) return "@dangling";
  return raw;
}

function fileHeader(file) {
  const fd = openSync(file, "r");
  const b = Buffer.alloc(0x20);
  readSync(fd, b, 0, b.length, 0);
  closeSync(fd);
  const version = b[0x14];
  return { version, format: version === 0 ? "Jet3" : version === 1 ? "Jet4" : `ACE(${version})` };
}

function mdbReaderDump(file, rawIds) {
  const out = [];
  const reader = new MDBReader(readFileSync(file));
  const { format } = fileHeader(file);
  const pw = reader.getPassword();
  const so = reader.getDefaultSortOrder();
  const created = reader.getCreationDate();
  printBlock(out, "database", [
    `format ${format}`,
    `sort-order ${so.value}/${so.version}`,
    `password ${pw === null ? "none" : `set sha256 ${digest(pw)}`}`,
    `creation-date ${canonical(created)}`,
  ]);

  const objects = reader.getTable("MSysObjects").getData({ columns: ["Id", "ParentId", "Name"] })
    .map((o) => ({ id: o.Id, parent: o.ParentId, name: o.Name }));
  const names = rawIds ? new Map() : idNames(objects);

  const linked = reader.getTableNames({ normalTables: false, linkedTables: true });
  printBlock(out, "linked-tables", linked.map((n) => JSON.stringify(n)));

  const system = new Set(reader.getTableNames({ normalTables: false, systemTables: true }));
  const tables = [...new Set(reader.getTableNames({ normalTables: true, systemTables: true }))].sort();
  for (const name of tables) {
    const header = `table ${JSON.stringify(name)}${system.has(name) ? " system" : ""}`;
    let lines;
    try {
      const t = reader.getTable(name);
      const columns = t.getColumns();
      lines = columns.map((c, i) => {
        const extra = c.type === "numeric" ? ` precision=${c.precision} scale=${c.scale}` : "";
        return `column ${String(i + 1).padStart(3, "0")} ${JSON.stringify(c.name)} type=${c.type} ` +
          `size=${c.size} fixedLength=${c.fixedLength} nullable=${c.nullable} ` +
          `autoLong=${c.autoLong} autoUUID=${c.autoUUID}${extra}`;
      });
      const remap = new Set(ID_COLUMNS[name] ?? []);
      const rows = t.getData();
      lines.push(`rows ${rows.length}`);
      for (const r of rows) {
        const fields = columns.map((c) => {
          const v = r[c.name];
          const mapped = remap.has(c.name) ? reference(v, names, canonical(v)) : canonical(v);
          return `${c.name}=${mapped}`;
        });
        lines.push(`row ${fields.join(" | ")}`);
      }
    } catch (e) {
      lines = [`unreadable: ${e.message}`];
    }
    printBlock(out, header, lines);
  }
  return out;
}

function staleCounts(file) {
  const reader = new MDBReader(readFileSync(file));
  const out = [];
  for (const name of [...new Set(reader.getTableNames({ systemTables: true }))].sort()) {
    const t = reader.getTable(name);
    let rows;
    try {
      rows = t.getData({ columns: [] }).length;
    } catch {
      // A column type mdb-reader does not know (MSysAccessObjects.Data): mdbtools counts.
      rows = run("mdb-export", ["-H", "-b", "strip", "-R", RECORD, file, name]).split(RECORD).length - 1;
    }
    if (rows !== t.rowCount) out.push(`${JSON.stringify(name)} recorded ${t.rowCount} rows ${rows}`);
  }
  return out;
}

function run(cmd, args) {
  return execFileSync(cmd, args, { encoding: "utf8", maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "pipe"] });
}

// Statements of mdb-schema output, each on one line, comments dropped.
function schemaStatements(text) {
  const body = text.split("\n").filter((l) => !l.startsWith("--")).join("\n");
  return body.split(";\n").map((s) => s.replace(/\s+/g, " ").trim()).filter((s) => s.length > 0);
}

const FIELD = "\x1f";
const RECORD = "\x1e\n";

function mdbtoolsDump(file, rawIds) {
  const out = [];
  const tables = run("mdb-tables", ["-S", "-1", file]).split("\n").filter((l) => l.length > 0);
  printBlock(out, "mdb-tables -S -1", tables.map((n) => JSON.stringify(n)));
  // The Access backend keeps Access's own type names; the MySQL one adds
  // indexes (with their columns, uniqueness and primary keys). Relationships
  // are compared as the rows of MSysRelationships, not with --relations:
  // mdb-schema stops listing them once it has stepped over as many row slots
  // as the table records rows, deleted slots included, so it shows fewer
  // relationships for a file whose MSysRelationships page holds deleted rows
  // than for the same file compacted.
  for (const backend of ["access", "mysql"]) {
    const text = run("mdb-schema", ["--indexes", "--no-relations", "--default-values", "--not-null",
      "--comments", file, backend]);
    printBlock(out, `mdb-schema ${backend}`, schemaStatements(text));
  }

  const exportTable = (name) => {
    const text = run("mdb-export", ["-b", "hex", "-0", "NULL", "-d", FIELD, "-R", RECORD,
      "-D", "%Y-%m-%d %H:%M:%S", "-T", "%Y-%m-%d %H:%M:%S", file, name]);
    const records = text.split(RECORD);
    if (records.length && records[records.length - 1] === "") records.pop();
    const [head = "", ...rows] = records;
    return { columns: head.split(FIELD), rows: rows.map((r) => r.split(FIELD)) };
  };

  let names = new Map();
  if (!rawIds && tables.includes("MSysObjects")) {
    const { columns, rows } = exportTable("MSysObjects");
    const [id, parent, name] = ["Id", "ParentId", "Name"].map((c) => columns.indexOf(c));
    const unquote = (s) => (s.startsWith('"') ? s.slice(1, -1).replaceAll('""', '"') : s);
    names = idNames(rows.map((r) => ({ id: Number(r[id]), parent: Number(r[parent]), name: unquote(r[name]) })));
  }

  for (const name of [...tables].sort()) {
    let lines;
    try {
      const { columns, rows } = exportTable(name);
      const remap = new Set(ID_COLUMNS[name] ?? []);
      lines = [`columns ${columns.map((c) => JSON.stringify(c)).join(" | ")}`, `rows ${rows.length}`];
      for (const r of rows) {
        const fields = r.map((v, i) => {
          const c = columns[i] ?? `#${i + 1}`;
          if (remap.has(c) && /^-?[0-9]+$/.test(v)) return `${c}=${reference(Number(v), names, v)}`;
          return `${c}=${shorten(v, v.length, v)}`;
        });
        lines.push(`row ${fields.join(" | ")}`);
      }
    } catch (e) {
      lines = [`unreadable: mdb-export exit ${e.status}: ${String(e.stderr ?? e.message).trim()}`];
    }
    printBlock(out, `table ${JSON.stringify(name)}`, lines);
  }
  return out;
}

const [mode, file, ...flags] = process.argv.slice(2);
const rawIds = flags.includes("--raw-ids");
const modes = { "mdb-reader": mdbReaderDump, mdbtools: mdbtoolsDump, "stale-counts": staleCounts };
if (!modes[mode] || !file) {
  process.stderr.write("usage: node dump.mjs mdb-reader|mdbtools|stale-counts FILE [--raw-ids]\n");
  process.exit(2);
}
try {
  const lines = modes[mode](file, rawIds);
  process.stdout.write(lines.map((l) => `${l}\n`).join(""));
} catch (e) {
  process.stdout.write(`error: ${e.message}\n`);
  process.exit(1);
}
