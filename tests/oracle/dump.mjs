// Canonical, deterministic text dumps of a Jet database as two independent
// readers see it, for comparing a database before and after compaction or
// repair. Two dumps are equal exactly when the reader sees the same database.
//
//   node dump.mjs mdb-reader FILE [--raw-ids]   what mdb-reader reads
//   node dump.mjs mdbtools FILE [--raw-ids]     what mdb-ver, mdb-tables, mdb-schema,
//                                                mdb-queries and mdb-export read
//   node dump.mjs stale-counts FILE             tables whose recorded row count is not their rows
//   node dump.mjs table-lists FILE              the tables in the order each reader lists them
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
//  - Relationships are compared as MSysRelationships rows, not as
//    mdb-schema lists them (its listing depends on deleted row slots; see
//    mdbtoolsDump).
//  - Long values over LONG_VALUE chars are shown as a prefix, their length
//    and a SHA-256 digest, to keep diffs readable.
// Nothing else is expected to differ: header settings, every table, column
// (name, type, size, flags, order), row and long value, the indexes
// mdb-schema shows, the saved queries and the properties (MSysObjects.LvProp)
// must read back the same. mdb-reader reads a copy with MSysAccessObjects'
// column type adjusted (readableCopy), so forms and reports are compared too.
// The database password is never printed, only whether one is set and a
// keyed digest of it (equal passwords give equal digests).
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { openSync, readSync, closeSync, readFileSync } from "node:fs";
import MDBReader from "mdb-reader";
import { decryptRC4 } from "./node_modules/mdb-reader/lib/node/crypto/index.js";
import { jet3Format } from "./node_modules/mdb-reader/lib/node/JetFormat/Jet3Format.js";
import { jet4Format } from "./node_modules/mdb-reader/lib/node/JetFormat/Jet4Format.js";

const LONG_VALUE = 200;

// System-table columns that hold MSysObjects ids. (MSysNavPaneGroupCategories.
// SelectedObjectID is not one: it holds small numbers that are no object's id.)
const ID_COLUMNS = {
  MSysObjects: ["Id", "ParentId"],
  MSysACEs: ["ObjectId"],
  MSysNavPaneObjectIDs: ["Id"],
  MSysNavPaneGroups: ["ObjectID"],
  MSysNavPaneGroupToObjects: ["ObjectID"],
  // ACE: each complex column's owner table, table of values and template.
  MSysComplexColumns: ["ConceptualTableID", "FlatTableID", "ComplexTypeObjectID"],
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

// Header settings mdb-reader does not expose: the format, the code page, the
// sort order bytes, and whether pages are encoded (a non-zero database key). The header region
// from 0x18 is masked with RC4 under a fixed key; mdb-reader's RC4 unmasks it.
function fileHeader(file) {
  const fd = openSync(file, "r");
  const b = Buffer.alloc(0x18 + 128);
  readSync(fd, b, 0, b.length, 0);
  closeSync(fd);
  const version = b[0x14];
  const masked = b.subarray(0x18, 0x18 + (version === 0 ? 126 : 128));
  const h = Buffer.concat([b.subarray(0, 0x18), decryptRC4(Buffer.from([0xc7, 0xda, 0x39, 0x6b]), masked)]);
  return {
    version,
    format: version === 0 ? "Jet3" : version === 1 ? "Jet4" : `ACE(${version})`,
    codePage: h.readUInt16LE(0x3c),
    sortOrder: (version === 0 ? h.subarray(0x3a, 0x3c) : h.subarray(0x6e, 0x72)).toString("hex"),
    encoded: h.readUInt32LE(0x3e) !== 0,
    dbKey: h.readUInt32LE(0x3e),
  };
}

// mdb-reader refuses a table with a column of type 0x11, which Access 2000
// and later use for MSysAccessObjects.Data (where forms, reports and modules
// live): an inline binary value. So the dump reads a copy of the file in
// which such columns are declared binary (0x09). Returns the patched buffer
// and the "table.column" names patched.
const INLINE_BINARY_TYPES = [0x11];
// A page-encoded Jet file is patched through its encoding: the bytes are
// read from its decoded pages and each patched byte keeps its key stream.
// An encrypted ACE file is read as it is.
function readableCopy(buffer, version, dbKey) {
  const patched = [];
  if (dbKey !== 0 && version > 1) return { buffer, patched };
  const reader = new MDBReader(buffer);
  const f = version === 0 ? jet3Format : jet4Format;
  const t = f.tableDefinitionPage;
  const pageSize = f.pageSize;
  const plain = dbKey === 0 ? buffer : decodedPages(buffer, pageSize, dbKey);
  let copy = null;
  const ids = new Map(reader.getTable("MSysObjects").getData({ columns: ["Id", "Name", "Type"] })
    .filter((o) => (o.Type & 0x7f) === 1).map((o) => [o.Name, o.Id & 0x00ffffff]));
  for (const name of new Set(reader.getTableNames({ systemTables: true }))) {
    try {
      reader.getTable(name).getColumns();
      continue;
    } catch {}
    // File offsets of the table definition as one buffer: the first page
    // whole, then each continuation page without its 8-byte header.
    const pages = [];
    for (let p = ids.get(name), n = 0; p > 0 && n < 64; n++) {
      pages.push(p);
      p = plain.readUInt32LE(p * pageSize + 4);
    }
    const at = (off) => off < pageSize ? pages[0] * pageSize + off
      : pages[1 + Math.floor((off - pageSize) / (pageSize - 8))] * pageSize + 8 + ((off - pageSize) % (pageSize - 8));
    const first = pages[0] * pageSize;
    const columnCount = plain.readUInt16LE(first + t.columnCountOffset);
    const realIndexCount = plain.readInt32LE(first + t.realIndexCountOffset);
    let pos = t.realIndexStartOffset + realIndexCount * t.realIndexEntrySize;
    let namePos = pos + columnCount * t.columnsDefinition.entrySize;
    for (let i = 0; i < columnCount; i++, pos += t.columnsDefinition.entrySize) {
      const len = version === 0 ? plain[at(namePos)] : plain.readUInt16LE(at(namePos));
      namePos += t.columnNames.nameLengthSize + len;
      const typeAt = at(pos + t.columnsDefinition.typeOffset);
      if (!INLINE_BINARY_TYPES.includes(plain[typeAt])) continue;
      copy ??= Buffer.from(buffer);
      copy[typeAt] = buffer[typeAt] ^ plain[typeAt] ^ 0x09;
      patched.push(`${name}#${i + 1}`);
    }
  }
  return { buffer: copy ?? buffer, patched };
}

// The pages of a Jet file decoded: page n (n >= 1) is RC4 with the key
// LE32(database key XOR n).
function decodedPages(buffer, pageSize, dbKey) {
  const out = Buffer.from(buffer);
  for (let n = 1; (n + 1) * pageSize <= buffer.length; n++) {
    const key = Buffer.alloc(4);
    key.writeUInt32LE((dbKey ^ n) >>> 0);
    decryptRC4(key, buffer.subarray(n * pageSize, (n + 1) * pageSize)).copy(out, n * pageSize);
  }
  return out;
}

function mdbReaderDump(file, rawIds) {
  const out = [];
  const { version, format, codePage, sortOrder, encoded, dbKey } = fileHeader(file);
  const { buffer, patched } = readableCopy(readFileSync(file), version, dbKey);
  const reader = new MDBReader(buffer, readerOptions);
  const pw = reader.getPassword();
  const so = reader.getDefaultSortOrder();
  const created = reader.getCreationDate();
  printBlock(out, "database", [
    `format ${format}`,
    `code-page ${codePage}`,
    `page-encoding ${encoded ? "yes" : "no"}`,
    // mdb-reader reads a Jet 3 file's sort order three bytes into its
    // two-byte field (0x3D), partly from the database key: only its
    // version means anything there.
    `sort-order ${sortOrder} (mdb-reader: ${version === 0 ? "-" : so.value}/${so.version})`,
    `password ${pw === null ? "none" : `set, keyed digest ${digest(`quelda-oracle:${pw}`)}`}`,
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
        let extra = c.type === "numeric" ? ` precision=${c.precision} scale=${c.scale}` : "";
        if (patched.includes(`${name}#${i + 1}`)) extra += " (stored as type 0x11)";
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
  const { version, dbKey } = fileHeader(file);
  const reader = new MDBReader(readableCopy(readFileSync(file), version, dbKey).buffer, readerOptions);
  const out = [];
  for (const name of [...new Set(reader.getTableNames({ systemTables: true }))].sort()) {
    let t, rows;
    try {
      t = reader.getTable(name);
      rows = t.getData({ columns: [] }).length;
    } catch {
      continue;  // a table mdb-reader cannot read (a column type it does not know): not judged here
    }
    if (rows !== t.rowCount) out.push(`${JSON.stringify(name)} recorded ${t.rowCount} rows ${rows}`);
  }
  return out;
}

// The tables, system ones too, in the order each reader lists them (that of
// the catalog's rows on its pages): mdb-tables -S -1, then mdb-reader's
// getTableNames. Unlike the dumps, the order is kept.
function tableLists(file) {
  const tools = run("mdb-tables", ["-S", "-1", file]).split("\n").filter((l) => l.length > 0);
  const reader = new MDBReader(readFileSync(file), readerOptions);
  return [...tools.map((n) => `mdbtools ${JSON.stringify(n)}`),
    ...reader.getTableNames({ systemTables: true }).map((n) => `mdb-reader ${JSON.stringify(n)}`)];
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

  printBlock(out, "mdb-ver", [run("mdb-ver", [file]).trim()]);
  // Saved queries as SQL, which mdb-queries assembles from MSysQueries.
  const queries = run("mdb-queries", ["-L", "-1", file]).split("\n").filter((l) => l.length > 0);
  printBlock(out, "mdb-queries", queries.map((q) => {
    let sql;
    try {
      sql = run("mdb-queries", [file, q]).replace(/\s+/g, " ").trim();
    } catch (e) {
      sql = `unreadable: exit ${e.status}`;
    }
    return `${JSON.stringify(q)}: ${sql}`;
  }));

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
// An encrypted file's password: the first line of the file after
// --password-file (it is never printed).
const passwordAt = flags.indexOf("--password-file");
const readerOptions = passwordAt < 0 ? {} : {
  password: readFileSync(flags[passwordAt + 1], "utf8").split(/\r?\n/)[0],
};
const modes = {
  "mdb-reader": mdbReaderDump, mdbtools: mdbtoolsDump, "stale-counts": staleCounts, "table-lists": tableLists,
};
if (!modes[mode] || !file) {
  process.stderr.write(
    "usage: node dump.mjs mdb-reader|mdbtools|stale-counts|table-lists FILE [--raw-ids] [--password-file F]\n");
  process.exit(2);
}
try {
  const lines = modes[mode](file, rawIds);
  process.stdout.write(lines.map((l) => `${l}\n`).join(""));
} catch (e) {
  process.stdout.write(`error: ${e.message}\n`);
  process.exit(1);
}
