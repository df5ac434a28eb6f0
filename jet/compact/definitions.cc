#include "jet/compact/definitions.h"

#include <algorithm>
#include <vector>

#include "jet/write/tdef_writer.h"

namespace jet::compact {

Status WriteDefinitions(const Files& io, const OutputPlan& plan) {
  const Format& f = io.to;
  const std::vector<MapSlot>& maps = plan.maps;
  for (const TablePlan& t : plan.tables) {
    // Offsets are the output definition's: the source's own, or those of
    // its reshaped copy (the same), or of its converted one.
    const TableDef& out = t.output_def();
    std::vector<uint8_t> b = out.bytes;
    PutLE32(&b[f.tdef_row_count_off], t.rows);
    for (const Column& c : t.def.columns)
      if (c.autonumber())
        PutLE32(&b[f.tdef_autonumber_off],
                static_cast<uint32_t>(std::max<int64_t>(0, t.autonumber_max)));
    // The counter of complex values covers every value the rows hold.
    if (f.ace() && t.complex_max > out.complex_counter)
      PutLE32(&b[kAceComplexCounterOff], t.complex_max);
    PutLE32(&b[f.tdef_owned_map_off], maps[t.owned_slot].where.ToLE());
    PutLE32(&b[f.tdef_free_map_off], maps[t.free_slot].where.ToLE());
    for (size_t r = 0; r < out.real_indexes.size(); ++r) {
      const RealIndex& ri = out.real_indexes[r];
      PutLE32(&b[ri.stats_offset], static_cast<uint32_t>(t.index_stats[r].first));
      PutLE32(&b[ri.stats_offset + 4], static_cast<uint32_t>(t.index_stats[r].second));
      PutLE32(&b[ri.desc_offset + f.ridx_map_off], maps[t.index_slots[r]].where.ToLE());
      PutLE32(&b[ri.desc_offset + f.ridx_root_off], t.index_roots[r]);
      // Jet 4 keeps a page hint here that would be stale: cleared.
      if (f.jet4()) PutLE32(&b[ri.desc_offset + 42], 0);
    }
    // A primary key is unique: one whose rows repeat a key is no longer
    // the table's primary key, only an index.
    for (size_t r : t.not_unique) {
      b[out.real_indexes[r].desc_offset + f.ridx_flags_off] &= ~kIndexUnique;
      for (const LogicalIndex& li : out.logical_indexes)
        if (li.real == r && li.primary_key()) b[li.desc_offset + f.lidx_type_off] = 0;
    }
    for (const LogicalIndex& li : out.logical_indexes)
      if (li.rel_table != 0)
        PutLE32(&b[li.desc_offset + f.lidx_rel_table_off], plan.MapId(li.rel_table));
    for (size_t k = 0; k < t.def.lv_maps.size(); ++k) {
      size_t j = t.converted ? t.lv_out[k] : k;
      if (j == SIZE_MAX) continue;
      const LongValueMap& m = out.lv_maps[j];
      PutLE32(&b[m.offset + 2], maps[t.lv_slots[k].first].where.ToLE());
      PutLE32(&b[m.offset + 6], maps[t.lv_slots[k].second].where.ToLE());
    }
    for (const auto& [j, slots] : t.empty_lv) {
      PutLE32(&b[out.lv_maps[j].offset + 2], maps[slots.first].where.ToLE());
      PutLE32(&b[out.lv_maps[j].offset + 6], maps[slots.second].where.ToLE());
    }
    JET_RETURN_IF_ERROR(WriteTableDefPages(f, &io.out, t.new_page, b));
  }
  return Status::OK();
}

}  // namespace jet::compact
