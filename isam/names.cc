/*
 * Splits a file-set name into its data and index paths and puts a given extension on a path,
 * working on the strings alone without touching a file.
 */
#include "isam/names.h"

namespace isam {

FileSetName SplitFileSetName(std::string_view name) {
  std::string clean;
  clean.reserve(name.size());
  for (char c : name)
    if (c != ' ') clean.push_back(c);
  FileSetName out;
  const size_t semi = clean.find(';');
  if (semi == std::string::npos) {
    out.dataPath = clean;
    out.indexPath = clean;
    return out;
  }
  out.dataPath = clean.substr(0, semi);
  std::string rest = clean.substr(semi + 1);
  const size_t third = rest.find(';');
  // For A;B;C the rest is B;C, cut here to B.
  if (third != std::string::npos) rest.resize(third);  // a third part is ignored
  out.indexPath = rest;
  return out;
}

std::string WithExtension(std::string_view path, std::string_view ext) {
  std::string out;
  const size_t dot = path.rfind('.');
  // "/" separates directories on this host as "\" does (platform/dos_name.h).
  if (dot != std::string_view::npos && path.find_first_of("\\/", dot) == std::string_view::npos) {
    // The dot is kept: DATA.OLD with IX becomes DATA.IX, while DIR.X/DATA takes the other branch
    // and becomes DIR.X/DATA.IX.
    out.assign(path.substr(0, dot + 1));
  } else {
    out.assign(path);
    out.push_back('.');
  }
  out.append(ext);
  return out;
}

}  // namespace isam
