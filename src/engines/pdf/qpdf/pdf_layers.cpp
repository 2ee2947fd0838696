/*
 * Carries optional content groups from source PDFs into one output QPDF whose pages are taken from
 * them. For each source, add finds the groups that the chosen pages reach, copies them into the
 * output through Pruner, and merges that source's default configuration into the one kept so far.
 * write then installs the gathered /OCGs, /D and /Configs as the output's /OCProperties. add may
 * be called once per source, and write comes after the last add.
 */
#include "engines/pdf/qpdf/pdf_layers.h"

#include <qpdf/QPDF.hh>

#include <deque>
#include <map>
#include <set>

namespace velk {

namespace {

using Handle = QPDFObjectHandle;

// Page tree nodes stop the search, so it never walks into pages that are not being carried.
bool is_page_node(Handle h) {
  Handle type = h.getKey("/Type");
  return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages");
}

// The groups of `groups` that `pages` reach through their resources,
// content marks and annotations (other pages not followed).
std::set<QPDFObjGen> groups_used(const std::set<QPDFObjGen>& groups, const std::vector<Handle>& pages) {
  // Breadth-first walk from each page's entries other than /Parent. seen holds object ids, so
  // shared or cyclic objects are visited once, and the walk ends early once every group has been
  // found.
  std::set<QPDFObjGen> used, seen;
  std::deque<Handle> todo;
  for (Handle page : pages) {
    Handle dict = page;
    for (const auto& key : dict.getKeys())
      if (key != "/Parent") todo.push_back(dict.getKey(key));
  }
  while (!todo.empty() && used.size() < groups.size()) {
    Handle h = todo.front();
    todo.pop_front();
    if (h.isIndirect()) {
      // Direct objects have no id and are always expanded; only indirect ones are deduplicated and
      // matched against the groups.
      if (!seen.insert(h.getObjGen()).second) continue;
      if (groups.count(h.getObjGen())) used.insert(h.getObjGen());
    }
    if (h.isArray()) {
      for (int i = 0, n = h.getArrayNItems(); i < n; ++i) todo.push_back(h.getArrayItem(i));
      continue;
    }
    if (!h.isDictionary() && !h.isStream()) continue;
    Handle dict = h.isStream() ? h.getDict() : h;
    if (is_page_node(dict)) continue;
    // /Parent and /P lead back to the page tree or to an annotation's page, so they are not
    // followed.
    for (const auto& key : dict.getKeys())
      if (key != "/Parent" && key != "/P") todo.push_back(dict.getKey(key));
  }
  return used;
}

// Copies of a configuration's parts, holding only the carried groups.
class Pruner {
 public:
  Pruner(QPDF& out, const std::set<QPDFObjGen>& used) : out_(out), used_(used) {}

  // The carried group `h` is, copied; null for anything else.
  Handle group(Handle h) {
    // Only indirect groups that were reached are copied into out_; anything else comes back as
    // null and is dropped by the callers.
    if (!h.isIndirect() || !used_.count(h.getObjGen())) return Handle::newNull();
    return out_.copyForeignObject(h);
  }
  Handle groups(Handle list) {
    Handle out = Handle::newArray();
    for (int i = 0; list.isArray() && i < list.getArrayNItems(); ++i)
      if (Handle g = group(list.getArrayItem(i)); !g.isNull()) out.appendItem(g);
    return out;
  }
  // The display order: nested lists and their labels, a list left with a
  // label alone dropped.
  Handle order(Handle list) {
    Handle out = Handle::newArray();
    for (int i = 0; list.isArray() && i < list.getArrayNItems(); ++i) {
      Handle item = list.getArrayItem(i);
      if (item.isArray()) {
        Handle kept = order(item);
        const int n = kept.getArrayNItems();
        // A sublist survives if it keeps two items, or one item that is not a label: ["Maps", G]
        // with G dropped becomes ["Maps"] and is removed.
        if (n > 1 || (n == 1 && !kept.getArrayItem(0).isString())) out.appendItem(kept);
      } else if (item.isString()) {
        // Labels are rebuilt as new strings so no source object is referenced.
        out.appendItem(Handle::newString(item.getStringValue()));
      } else if (Handle g = group(item); !g.isNull()) {
        out.appendItem(g);
      }
    }
    return out;
  }
  // A configuration dictionary with its group lists pruned.
  Handle config(Handle d) {
    Handle out = Handle::newDictionary();
    if (!d.isDictionary()) return out;
    for (const auto& key : d.getKeys()) {
      Handle v = d.getKey(key);
      // State lists keep only carried groups. /RBGroups drops sets that end up empty, and /AS
      // drops usage entries whose /OCGs list ends up empty.
      if (key == "/ON" || key == "/OFF" || key == "/Locked") {
        out.replaceKey(key, groups(v));
      } else if (key == "/Order") {
        out.replaceKey(key, order(v));
      } else if (key == "/RBGroups") {
        Handle sets = Handle::newArray();
        for (int i = 0; v.isArray() && i < v.getArrayNItems(); ++i)
          if (Handle g = groups(v.getArrayItem(i)); g.getArrayNItems() > 0) sets.appendItem(g);
        out.replaceKey(key, sets);
      } else if (key == "/AS") {
        Handle uses = Handle::newArray();
        for (int i = 0; v.isArray() && i < v.getArrayNItems(); ++i) {
          Handle use = v.getArrayItem(i);
          if (!use.isDictionary()) continue;
          Handle g = groups(use.getKey("/OCGs"));
          if (g.getArrayNItems() == 0) continue;
          Handle copy = Handle::newDictionary();
          for (const auto& k : use.getKeys())
            if (k != "/OCGs") copy.replaceKey(k, use.getKey(k).isIndirect() ? Handle::newNull() : use.getKey(k).shallowCopy());
          copy.replaceKey("/OCGs", g);
          uses.appendItem(copy);
        }
        out.replaceKey(key, uses);
      } else if (v.isName() || v.isString() || v.isBool() || v.isNumber()) {
        out.replaceKey(key, v.shallowCopy());
      }
    }
    return out;
  }

 private:
  // out_ and used_ are references, so a Pruner must not outlive the output document or the set it
  // was given.
  QPDF& out_;
  const std::set<QPDFObjGen>& used_;
};

void append_all(Handle to, Handle items) {
  for (int i = 0; items.isArray() && i < items.getArrayNItems(); ++i) to.appendItem(items.getArrayItem(i));
}

// The array under `key` of `d`, made when missing.
Handle array_at(Handle d, const std::string& key) {
  // A value under `key` that is not an array is replaced by a new empty array.
  if (!d.getKey(key).isArray()) d.replaceKey(key, Handle::newArray());
  return d.getKey(key);
}

}  // namespace

void LayerCarry::add(QPDF& source, const std::vector<Handle>& pages) {
  Handle props = source.getRoot().getKey("/OCProperties");
  if (!props.isDictionary()) return;
  Handle all = props.getKey("/OCGs");
  std::set<QPDFObjGen> groups;
  for (int i = 0; all.isArray() && i < all.getArrayNItems(); ++i)
    if (Handle g = all.getArrayItem(i); g.isIndirect() && g.isDictionary()) groups.insert(g.getObjGen());
  if (groups.empty()) return;
  const std::set<QPDFObjGen> used = groups_used(groups, pages);
  if (used.empty()) return;
  Pruner prune(out_, used);
  Handle kept = prune.groups(all);
  Handle config = prune.config(props.getKey("/D"));
  // The first source's default configuration, with its /BaseState, becomes the merged one.
  if (config_.isNull()) {
    config_ = config;
  } else {
    // Each group keeps the state its own document gives it.
    const bool base_off = config_.getKey("/BaseState").isNameAndEquals("/OFF");
    const bool own_base_off = config.getKey("/BaseState").isNameAndEquals("/OFF");
    std::set<QPDFObjGen> on, off;
    const auto add_all = [](Handle list, std::set<QPDFObjGen>& to) {
      for (int i = 0; list.isArray() && i < list.getArrayNItems(); ++i) to.insert(list.getArrayItem(i).getObjGen());
    };
    add_all(config.getKey("/ON"), on);
    add_all(config.getKey("/OFF"), off);
    for (int i = 0; i < kept.getArrayNItems(); ++i) {
      Handle g = kept.getArrayItem(i);
      const bool shown = off.count(g.getObjGen()) ? false : on.count(g.getObjGen()) ? true : !own_base_off;
      if (shown == base_off) array_at(config_, shown ? "/ON" : "/OFF").appendItem(g);
    }
    // Order, locks, radio sets and usage entries are appended after those of earlier sources.
    for (const std::string key : {"/Order", "/Locked", "/RBGroups", "/AS"})
      if (config.getKey(key).isArray()) append_all(array_at(config_, key), config.getKey(key));
  }
  append_all(groups_, kept);
  Handle configs = props.getKey("/Configs");
  for (int i = 0; configs.isArray() && i < configs.getArrayNItems(); ++i)
    configs_.push_back(prune.config(configs.getArrayItem(i)));
}

// Nothing is written if no source had a reached group; otherwise any /OCProperties already on the
// output root is replaced.
void LayerCarry::write() {
  if (config_.isNull()) return;
  Handle props = Handle::newDictionary();
  props.replaceKey("/OCGs", groups_);
  props.replaceKey("/D", config_);
  if (!configs_.empty()) props.replaceKey("/Configs", Handle::newArray(configs_));
  out_.getRoot().replaceKey("/OCProperties", out_.makeIndirectObject(props));
}

}  // namespace velk
