// The Typst preamble of vectors and matrices: nv-vector, nv-matrix and the helpers that fit them to a width.

#include "document/MatrixLabels.h"

// Each definition starts on its own line; set and show rules need a line break
// after them.
std::string MatrixTypstPreamble() {
  // Gives Typst code that fits vectors and matrices to a line by measuring trial renders.
  // nv-fit-entries renders each call at 100000pt; if that is too wide, probe boxes report what
  // each call needs, the width is shared out, and up to 8 rounds shrink it. Yes-or-no probes
  // answer with 1000pt or 0pt and are read against 500pt, so that gap must stay. Definitions build
  // on earlier ones, so their order matters, and names not defined here, such as nv-running-header
  // and nv-margin-left, must stand before this text. The raw string ends only at its typst
  // delimiter, so quotes and parentheses need no escapes.
  return R"typst(#let nv-has-vector-break(value) = {
  if type(value) == content {
    if value.func() == linebreak { return true }
    for (key, field) in value.fields() {
      if nv-has-vector-break(field) { return true }
    }
    false
  } else if type(value) == dictionary {
    value.values().any(nv-has-vector-break)
  } else if type(value) == array {
    value.any(nv-has-vector-break)
  } else {
    false
  }
}
#let nv-vector-frac(numerator, denominator) = {
  if nv-has-vector-break(numerator) or nv-has-vector-break(denominator) {
    $lr((#numerator)) thin div thin lr((#denominator))$.body
  } else {
    math.frac(numerator, denominator)
  }
}
#let nv-vector-unary(name, body) = {
  if nv-has-vector-break(body) {
    $op(#name) lr((#body))$.body
  } else if name == "sqrt" {
    math.sqrt(body)
  } else {
    math.abs(body)
  }
}
#let nv-vector-attach(body, exponent) = {
  if nv-has-vector-break(body) {
    body + math.attach([], tr: exponent)
  } else {
    math.attach(body, tr: exponent)
  }
}
#let nv-empty-brackets = $lr([])$.body
// What a call renders to find where it starts on its line: a reach past any line, then a break.
#let nv-reach = 10000pt
#let nv-reach-probe = box(width: nv-reach) + linebreak()
#let nv-measure-math(body) = measure(math.equation(block: false, math.display(body))).width
#let nv-marker-width() = calc.max(measure(math.equation(block: false, $[$.body)).width, measure(text("↪")).width)
// One call's entry of the widths nv-fit-vector passes: the width, the indent of the rows after
// the first (where the call starts on its line, so that they line up under its bracket), and a
// probe that asks for a placeholder instead ("empty", "need": the width to stay whole, "rigid":
// wide when the call cannot wrap into rows, "lines": wide when it breaks into rows, "start":
// nv-reach-probe, "tail": its last row alone on a line).
#let nv-slot(width, slot) = {
  let entry = if type(width) == array { width.at(slot, default: 0pt) } else { width }
  if type(entry) == dictionary { entry } else { (width: entry, indent: 0pt, probe: none) }
}
#let nv-matrix(rows, width, info: none, slot: 0) = {
  let (width, indent, probe) = nv-slot(width, slot)
  if probe == "empty" { return box(width: 0pt) }
  if probe == "start" { return nv-reach-probe }
  if width == 0pt { return nv-empty-brackets }
  let count = rows.fold(0, (n, row) => calc.max(n, row.len()))
  let widths = range(count).map(c => rows.fold(0pt, (w, row) => if c < row.len() { calc.max(w, nv-measure-math(row.at(c))) } else { w }))
  let gap = measure(h(0.6em)).width
  let marker = nv-marker-width()
  let bands = ()
  let first = 0
  let used = 2 * marker + 2 * gap
  for c in range(count) {
    if c == first {
      used += widths.at(c)
    } else if used + gap + widths.at(c) > width {
      bands.push((first, c))
      first = c
      used = 2 * marker + 2 * gap + widths.at(c)
    } else {
      used += gap + widths.at(c)
    }
  }
  bands.push((first, count))
  if probe == "rigid" { return box(width: 1000pt) }
  if probe == "lines" { return box(width: if rows.len() > 12 or bands.len() > 1 { 1000pt } else { 0pt }) }
  if probe == "need" { return box(width: 2 * marker + 2 * gap + widths.sum(default: 0pt) + calc.max(0, count - 1) * gap) }
  if rows.len() <= 12 and bands.len() == 1 {
    return math.mat(delim: "[", ..rows)
  }
  let lines = ()
  for (first, last) in bands {
    if bands.len() > 1 {
      lines.push(h(indent) + text("cols " + str(first + 1) + "–" + str(last) + " / " + str(count)))
    }
    for (r, row) in rows.enumerate() {
      let line = h(indent)
      if info != none {
        line += [#metadata(info + (row: r, first: first, last: last, cols: count, widths: widths.slice(first, last), gap: gap, marker: marker)) <nv-matrix-row>]
      }
      line += box(width: marker, align(center, if r == 0 { $[$ } else { text("↪") }))
      line += h(gap)
      for c in range(first, last) {
        if c > first { line += h(gap) }
        line += box(width: widths.at(c), align(center, math.equation(block: false, math.display(row.at(c, default: [])))))
      }
      line += h(gap)
      line += box(width: marker, align(center, if r == rows.len() - 1 { $]$ } else { text("↪") }))
      lines.push(line)
    }
  }
  if probe == "tail" { return linebreak() + lines.last() }
  linebreak() + lines.join(linebreak())
}
#let nv-vector-tag(info, first, last, total) = {
  if info == none { return [] }
  [#metadata(info + (kind: "vector", row: first - 1, first: 0, start: first, finish: last, total: total)) <nv-matrix-row>]
}
#let nv-column-vector(items, width, info: none, slot: 0) = {
  let (width, indent, probe) = nv-slot(width, slot)
  if probe == "empty" { return box(width: 0pt) }
  if probe == "start" { return nv-reach-probe }
  if probe == "rigid" { return box(width: 1000pt) }
  if width == 0pt { return nv-empty-brackets }
  if probe == "lines" { return box(width: if items.len() > 12 { 1000pt } else { 0pt }) }
  if items.len() <= 12 {
    return math.mat(delim: "[", ..items.map(item => (item,)))
  }
  let lines = ()
  for (k, item) in items.enumerate() {
    let line = (if k > 0 { h(indent) } else { [] }) + nv-vector-tag(info, k + 1, k + 1, items.len())
    line += if k == 0 { $[$.body } else { $arrow.r.hook thin$.body }
    line += item
    line += if k == items.len() - 1 { $]$.body } else { $thin arrow.r.hook$.body }
    lines.push(line)
  }
  if probe == "tail" { return linebreak() + lines.last() }
  lines.join(linebreak())
}
#let nv-vector(items, width, info: none, slot: 0) = {
  let entry = nv-slot(width, slot)
  let (width, indent, probe) = entry
  if probe == "empty" { return box(width: 0pt) }
  if probe == "start" { return nv-reach-probe }
  if width == 0pt { return nv-empty-brackets }
  let separator = $, thin$.body
  let whole = $lr([#items.join(separator)])$.body
  if probe == "rigid" { return box(width: 0pt) }
  if probe == "need" { return box(width: nv-measure-math(whole)) }
  if probe == "lines" { return box(width: if nv-measure-math(whole) > width { 1000pt } else { 0pt }) }
  if nv-measure-math(whole) <= width { return whole }
  let lines = ()
  let row = $[$.body
  let start = 1
  // Rows after the first start under the bracket; a call that starts a line of its own ("fresh")
  // has its bracket there too.
  let fresh = entry.at("fresh", default: false)
  let lead = if fresh { h(indent) } else { [] }
  for (k, item) in items.enumerate() {
    let tail = if k == items.len() - 1 { $]$.body } else { separator + $arrow.r.hook$.body }
    if k + 1 > start and nv-measure-math(row + separator + item + tail) > width {
      lines.push(lead + nv-vector-tag(info, start, k, items.len()) + row + separator + $arrow.r.hook$.body)
      lead = h(indent)
      row = $arrow.r.hook thin$.body + item
      start = k + 1
    } else {
      row += if k + 1 > start { separator + item } else { item }
    }
  }
  lines.push(lead + nv-vector-tag(info, start, items.len(), items.len()) + row + $]$.body)
  if probe == "tail" { return linebreak() + lines.last() }
  (if fresh { linebreak() } else { [] }) + lines.join(linebreak())
}
#let nv-fit-width(render, entries) = measure(math.equation(block: false, render(entries))).width
// The entries with the indent of every call that breaks into rows: where it starts on its line.
// What precedes a call there can be the last row of a call before it, so they go in order. An
// entry's "lines" tells whether the call breaks (auto: not known yet; true may also be said of a
// call that turns out whole).
#let nv-indent-entries(render, entries) = {
  let empty = (width: 0pt, indent: 0pt, probe: "empty")
  let bare = none  // the width without any call, measured when first needed
  for k in range(entries.len()) {
    if entries.at(k).at("lines", default: auto) == auto {
      let alone = entries.enumerate().map(((j, entry)) => if j == k { (..entry, probe: "lines") } else { empty })
      if bare == none { bare = nv-fit-width(render, entries.map(_ => empty)) }
      entries.at(k).lines = nv-fit-width(render, alone) - bare > 500pt
    }
    if not entries.at(k).lines or entries.at(k).at("fresh", default: false) { continue }
    // Of the calls before, only a last row can stand on the line.
    let probe = entries.enumerate().map(((j, entry)) =>
      if j < k { if entry.lines { (..entry, probe: "tail") } else { entry } } else if j == k { (..entry, probe: "start") } else { empty })
    entries.at(k).indent = calc.max(0pt, nv-fit-width(render, probe) - nv-reach)
  }
  entries
}
// The entries of the calls of `render` that fit it to `width`, and the body they give.
#let nv-fit-entries(render, count, width) = {
  let whole = range(calc.max(count, 1)).map(_ => (width: 100000pt, indent: 0pt, probe: none, lines: false))
  let body = render(whole)
  if count == 0 { return (whole, body) }
  if measure(math.equation(block: false, body)).width <= width {
    if not nv-has-vector-break(body) { return (whole, body) }
    let entries = nv-indent-entries(render, whole.map(entry => (..entry, lines: auto)))
    return (entries, render(entries))
  }
  let collapsed = range(count).map(_ => 0pt)
  let surroundings = nv-fit-width(render, collapsed)
  // What each call needs to stay whole, the others collapsed, and whether it can wrap into rows
  // (a row vector) or not (a matrix bands, a column vector collapses).
  let probe(k, mode) = {
    let entries = collapsed
    entries.at(k) = (width: 100000pt, indent: 0pt, probe: mode)
    let empty = collapsed
    empty.at(k) = (width: 100000pt, indent: 0pt, probe: "empty")
    nv-fit-width(render, entries) - nv-fit-width(render, empty)
  }
  let needs = range(count).map(k => calc.max(0pt, probe(k, "need")) + 0.5pt)
  let rigid = range(count).map(k => probe(k, "rigid") > 500pt)
  let available = calc.max(1pt * count, width - surroundings)
  let budgets = range(count).map(_ => none)
  // Calls that cannot wrap get what they need first, smallest first, while it leaves every
  // other call a share of the line.
  let left = available
  let order = range(count).filter(k => rigid.at(k)).sorted(key: k => needs.at(k))
  for k in order {
    let others = budgets.filter(b => b == none).len() - 1
    if needs.at(k) + others * available / (4 * count) <= left {
      budgets.at(k) = needs.at(k)
      left -= needs.at(k)
    }
  }
  // The others: those that need less than an equal share keep what they need, the rest share.
  let open = budgets.filter(b => b == none).len()
  let settled = true
  while settled and open > 0 {
    settled = false
    for k in range(count) {
      if budgets.at(k) == none and needs.at(k) <= left / open {
        budgets.at(k) = needs.at(k)
        left -= needs.at(k)
        open -= 1
        settled = true
      }
    }
  }
  let share = if open > 0 { calc.max(1pt, left / open) } else { 0pt }
  budgets = budgets.map(b => if b == none { share } else { b })
  let broken = range(count).filter(k => budgets.at(k) < needs.at(k))
  // A call with less than it needs breaks; the others may still break into rows (a tall column).
  let fresh = range(count).map(_ => false)
  let lead = measure(h(1.2em)).width
  let entries(budgets, fresh) = nv-indent-entries(render, budgets.enumerate().map(((k, b)) =>
    (width: b, indent: if fresh.at(k) { lead } else { 0pt }, probe: none, fresh: fresh.at(k),
     lines: if b < needs.at(k) { true } else { auto })))
  // Row vectors that break stand one after another, each from where the last row of the one
  // before ends: each takes the line from there, or, when that leaves little, starts a line of its
  // own, so that its rows use the line width as a vector alone does.
  if count > 1 and broken.len() > 0 and broken.all(k => not rigid.at(k)) {
    for k in broken {
      let room = width - entries(budgets, fresh).at(k).indent
      if room >= 0.6 * width {
        budgets.at(k) = calc.max(budgets.at(k), room)
      } else {
        fresh.at(k) = true
        budgets.at(k) = width - lead
      }
    }
  }
  let fitted = entries(budgets, fresh)
  body = render(fitted)
  let attempts = 0
  while attempts < 8 {
    let excess = measure(math.equation(block: false, body)).width - width
    let shrinking = if broken.len() > 0 { broken } else { range(count) }
    if excess <= 0.1pt or shrinking.all(k => budgets.at(k) <= 1pt) { break }
    for k in shrinking {
      budgets.at(k) = calc.max(1pt, budgets.at(k) - excess / shrinking.len() - 1pt)
    }
    fitted = entries(budgets, fresh)
    body = render(fitted)
    attempts += 1
  }
  (fitted, body)
}
#let nv-fit-vector(render, count, width) = nv-fit-entries(render, count, width).at(1)
// A step fitted alone, and the same step after `row` on the line (none without a row): its calls
// keep their widths, and their rows line up under their brackets there too.
#let nv-fit-step(render, count, width, row) = {
  let (entries, step) = nv-fit-entries(render, count, width)
  if row == none { return (step, none) }
  let lead = row + h(0.4em)
  let joined = lead + step
  // Rows that move under their brackets only make a joined step wider.
  if not entries.any(entry => entry.lines) or measure(math.equation(block: false, joined)).width > width {
    return (step, joined)
  }
  let after = entries => lead + render(entries)
  (step, after(nv-indent-entries(after, entries)))
}
#let nv-inline-vector(render, count, width) = {
  let body = nv-fit-vector(render, count, width)
  if nv-has-vector-break(body) {
    block(breakable: true, inset: (y: 2pt), math.equation(block: true, body))
  } else {
    math.equation(block: false, body)
  }
}
#let nv-matrix-page-header(page) = layout(size => {
  let available = size.width
  let tags = query(<nv-matrix-row>).filter(tag => tag.location().page() == page)
  let finishes = (:)
  for tag in tags {
    let value = tag.value
    if value.at("kind", default: none) == "vector" {
      finishes.insert(value.id, calc.max(finishes.at(value.id, default: 0), value.finish))
    }
  }
  let seen = ()
  let used = ()
  let taken = ()
  for tag in tags {
    let value = tag.value
    let key = value.id + "/" + str(value.first)
    if key in seen { continue }
    seen.push(key)
    let position = tag.location().position()
    if page == 1 and value.row == 0 and value.first == 0 { continue }
    if position.y > nv-margin-top + 54pt { continue }
    let slots = calc.max(1, calc.round(available / (value.region + 32pt)))
    let slot-width = available / slots
    let x = position.x - nv-margin-left
    let slot = calc.max(0, calc.min(slots - 1, int(calc.floor(x / slot-width))))
    let from = slot * slot-width
    let to = from + slot-width
    if (slots, slot) in used { continue }
    if taken.any(area => area.at(0) < to and from < area.at(1)) { continue }
    used.push((slots, slot))
    let dx = calc.max(0pt, x)
    let box-width = calc.max(0pt, calc.min(value.region, available - dx))
    taken.push((dx, dx + box-width))
    let vector = value.at("kind", default: none) == "vector"
    let title = if vector and value.anonymous { text("Vector") } else { math.equation(block: false, value.title) }
    let body = title + h(0.3em) + math.equation(block: false, value.units) + text("↪") + linebreak()
    if vector {
      body += text("Indices " + str(value.start) + "–" + str(finishes.at(value.id)) + " / " + str(value.total))
    } else {
      body += text("Columns " + str(value.first + 1) + "–" + str(value.last) + " / " + str(value.cols))
      body += linebreak() + box(width: value.marker) + h(value.gap)
      for (k, width) in value.widths.enumerate() {
        if k > 0 { body += h(value.gap) }
        body += box(width: width, align(center, text("C" + str(value.first + k + 1))))
      }
    }
    place(top + left, dx: dx, dy: nv-continuation-header-offset, box(width: box-width, {
      set text(font: nv-header-font, size: nv-header-size, fill: nv-header-color)
      set par(leading: 0.3em)
      show math.equation: set text(fill: nv-header-color)
      body
    }))
  }
})
#set page(background: align(top + left, context nv-running-header(() => context nv-matrix-page-header(here().page()))))
)typst";
}
