#include "jet/compact/definitions.h"

#include <algorithm>
#include <vector>

#include "jet/write/tdef_writer.h"

namespace jet::compact {

Status WriteDefinitions(const Files& io, const OutputPlan& plan) {
  const Format& f = io.f;
  const std::vector<MapSlot>& maps = plan.maps;
  for (const TablePlan& t : plan.tables) {
    std::vector<uint8_t> b = t.output_def().bytes;
    PutLE32(&b[f.tdef_row_count_off], t.rows);
    for (const Column& c : t.def.columns)
      if (c.autonumber())
        PutLE32(&b[f.tdef_autonumber_off],
                static_cast<uint32_t>(std::max<int64_t>(0, t.autonumber_max)));
    PutLE32(&b[f.tdef_owned_map_off], maps[t.owned_slot].where.ToLE());
    PutLE32(&b[f.tdef_free_map_off], maps[t.free_slot].where.ToLE());
    for (size_t r = 0; r < t.def.real_indexes.size(); ++r) {
      const RealIndex& ri = t.def.real_indexes[r];
      PutLE32(&b[ri.stats_offset], static_cast<uint32_t>(t.index_stats[r].first));
      PutLE32(&b[ri.stats_offset + 4], static_cast<uint32_t>(t.index_stats[r].second));
      PutLE32(&b[ri.desc_offset + f.ridx_map_off], maps[t.index_slots[r]].where.ToLE());
      PutLE32(&b[ri.desc_offset + f.ridx_root_off], t.index_roots[r]);
      // Jet 4 keeps a page hint here that would be stale: cleared.
      if (f.jet4()) PutLE32(&b[ri.desc_offset + 42], 0);
    }
    for (const LogicalIndex& li : t.def.logical_indexes)
      if (li.rel_table != 0)
        PutLE32(&b[li.desc_offset + f.lidx_rel_table_off], plan.MapId(li.rel_table));
    for (size_t k = 0; k < t.def.lv_maps.size(); ++k) {
      const LongValueMap& m = t.def.lv_maps[k];
      PutLE32(&b[m.offset + 2], maps[t.lv_slots[k].first].where.ToLE());
      PutLE32(&b[m.offset + 6], maps[t.lv_slots[k].second].where.ToLE());
    }
    JET_RETURN_IF_ERROR(WriteTableDefPages(f, &io.out, t.new_page, b));
  }
  return Status::OK();
}

}  // namespace jet::compact
