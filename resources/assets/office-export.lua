-- Pandoc filter of the DOCX/ODT export: turns the nv- classes of the exported
-- Markdown into package constructs. Written for pandoc 2.17's Lua API.

local docx = FORMAT:match('docx') ~= nil
local odt = not docx and (FORMAT:match('odt') ~= nil or FORMAT:match('opendocument') ~= nil)

local function xml_escape(text)
  return (text:gsub('&', '&amp;'):gsub('<', '&lt;'):gsub('>', '&gt;'):gsub('"', '&quot;'))
end

-- A raw block for the output format; nothing for any other format.
local function raw(docx_xml, odt_xml)
  if docx and docx_xml then return pandoc.RawBlock('openxml', docx_xml) end
  if odt and odt_xml then return pandoc.RawBlock('opendocument', odt_xml) end
  return {}
end

local function has_class(el, name)
  return el.classes:includes(name)
end

local function whole_number(text, default)
  local n = tonumber(text or '')
  if n == nil or n < 0 then return default end
  return math.floor(n)
end

local function blank_paragraph()
  return raw('<w:p><w:pPr><w:pStyle w:val="NVBlank"/></w:pPr></w:p>',
             '<text:p text:style-name="NVBlank"/>')
end

local function page_break()
  return raw('<w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/></w:pPr>' ..
             '<w:r><w:br w:type="page"/></w:r></w:p>',
             '<text:p text:style-name="NVPageBreak"/>')
end

local function cover_start()
  -- DOCX gets its header-less first page from the section settings.
  return raw(nil, '<text:p text:style-name="NVCoverStart"/>')
end

-- Bold text in every paragraph of a cell.
local function embolden(blocks)
  return blocks:walk({
    Plain = function(p) return pandoc.Plain({pandoc.Strong(p.content)}) end,
    Para = function(p) return pandoc.Para({pandoc.Strong(p.content)}) end,
  })
end

-- Column widths from "200,100,80" as fractions of the text width.
local function width_fractions(text, count)
  local widths, sum = {}, 0
  for w in (text or ''):gmatch('[^,]+') do
    local n = tonumber(w)
    if n == nil or n <= 0 then return nil end
    widths[#widths + 1] = n
    sum = sum + n
  end
  if #widths ~= count or sum <= 0 then return nil end
  for i = 1, count do widths[i] = widths[i] / sum end
  return widths
end

-- The pipe table of an nv-table div with its fixed rows, fixed columns and
-- widths: fixed rows become header rows, and the text of fixed rows and
-- columns is bold as in the PDF. (Row-head columns are not used: the ODT
-- writer drops their cells.)
local function fixed_table(div)
  local tbl = nil
  for _, block in ipairs(div.content) do
    if block.t == 'Table' then tbl = block end
  end
  if tbl == nil then return nil end
  local fixed_rows = whole_number(div.attributes['data-fixed-rows'], 1)
  local fixed_cols = whole_number(div.attributes['data-fixed-cols'], 0)

  local widths = width_fractions(div.attributes['data-widths'], #tbl.colspecs)
  if widths then
    for i, spec in ipairs(tbl.colspecs) do tbl.colspecs[i] = {spec[1], widths[i]} end
  end

  local rows = pandoc.List()
  for _, row in ipairs(tbl.head.rows) do rows:insert(row) end
  for _, body in ipairs(tbl.bodies) do
    for _, row in ipairs(body.body) do rows:insert(row) end
  end
  for r, row in ipairs(rows) do
    for c, cell in ipairs(row.cells) do
      if r <= fixed_rows or c <= fixed_cols then cell.contents = embolden(cell.contents) end
    end
  end
  -- The ODT writer keeps only the first header row: further fixed rows stay
  -- in the body there, bold like the others.
  local head_count = odt and math.min(fixed_rows, 1) or fixed_rows
  local head_rows, body_rows = pandoc.List(), pandoc.List()
  for r, row in ipairs(rows) do
    if r <= head_count then head_rows:insert(row) else body_rows:insert(row) end
  end
  tbl.head = pandoc.TableHead(head_rows)
  tbl.bodies = {{attr = pandoc.Attr(), body = body_rows, head = {}, row_head_columns = 0}}
  return tbl
end

-- The ODT writer drops the caption of a figure inside a table cell: there the
-- image stands alone and its caption follows as an italic paragraph, as the
-- DOCX writer shows it.
local function cell_figures(blocks)
  if not odt then return blocks end
  local out = pandoc.List()
  for _, block in ipairs(blocks) do
    local image = block.t == 'Para' and #block.content == 1 and block.content[1]
    if image and image.t == 'Image' and image.title:match('^fig:') then
      out:insert(pandoc.Para({pandoc.Image(image.caption, image.src, '', image.attr)}))
      if #image.caption > 0 then out:insert(pandoc.Para({pandoc.Emph(image.caption)})) end
    else
      out:insert(block)
    end
  end
  return out
end

-- Cells of an nv-parallel or nv-cover-logos div side by side in a one-row
-- table of equal columns.
local function side_by_side(div)
  local cells = pandoc.List()
  for _, block in ipairs(div.content) do
    if block.t == 'Div' and has_class(block, 'nv-cell') then
      cells:insert(pandoc.Cell(cell_figures(block.content)))
    end
  end
  if #cells == 0 then return {} end
  local specs = {}
  for i = 1, #cells do specs[i] = {pandoc.AlignDefault, 1 / #cells} end
  local body = {attr = pandoc.Attr(), body = {pandoc.Row(cells)}, head = {}, row_head_columns = 0}
  return pandoc.Table({long = {}}, specs, pandoc.TableHead(), {body}, pandoc.TableFoot())
end

function Span(span)
  if has_class(span, 'nv-linebreak') then return pandoc.LineBreak() end
  if odt and span.attributes['custom-style'] then
    span.attributes['custom-style'] = span.attributes['custom-style']:gsub(' ', '_20_')
    return span
  end
end

function Div(div)
  if has_class(div, 'nv-blank') then return blank_paragraph() end
  if has_class(div, 'nv-pagebreak') then return page_break() end
  if has_class(div, 'nv-cover-start') then return cover_start() end
  if has_class(div, 'nv-table') then return fixed_table(div) end
  if has_class(div, 'nv-parallel') or has_class(div, 'nv-cover-logos') then return side_by_side(div) end
  -- ODT names a style with a blank as "_20_"; the restyler defines them so.
  if odt and div.attributes['custom-style'] then
    div.attributes['custom-style'] = div.attributes['custom-style']:gsub(' ', '_20_')
    return div
  end
end

-- Table of contents: the title, then the numbered headings of levels 1 to 3, each with a
-- reference to the page of its heading, so that the entries show their page numbers before the
-- word processor updates the index. The restyler gives the entry styles their indent and the
-- right tab with its dot leader.
local function contents(title, entries)
  if docx then
    -- Plain paragraphs with page references rather than a contents field: LibreOffice shows a
    -- contents field's stored text as it is, while it computes each reference's page.
    local xml = '<w:p><w:pPr><w:pStyle w:val="TOCHeading"/></w:pPr><w:r><w:t xml:space="preserve">' ..
                xml_escape(title) .. '</w:t></w:r></w:p>'
    for _, entry in ipairs(entries) do
      local page = ''
      if entry.id ~= '' then
        page = '<w:r><w:tab/></w:r><w:fldSimple w:instr=" PAGEREF ' .. xml_escape(entry.id) ..
               ' \\h " w:dirty="true"><w:r><w:t></w:t></w:r></w:fldSimple>'
      end
      xml = xml .. '<w:p><w:pPr><w:pStyle w:val="TOC' .. entry.level .. '"/></w:pPr>' ..
            '<w:r><w:t xml:space="preserve">' .. xml_escape(entry.text) .. '</w:t></w:r>' .. page .. '</w:p>'
    end
    return pandoc.RawBlock('openxml', xml)
  end
  if odt then
    local templates = ''
    for level = 1, 3 do
      templates = templates .. '<text:table-of-content-entry-template text:outline-level="' .. level ..
                  '" text:style-name="Contents_20_' .. level .. '"><text:index-entry-chapter/>' ..
                  '<text:index-entry-text/><text:index-entry-tab-stop style:type="right" style:leader-char="."/>' ..
                  '<text:index-entry-page-number/></text:table-of-content-entry-template>'
    end
    local body = '<text:index-title text:name="NVContents_Head"><text:p text:style-name="Contents_20_Heading">' ..
                 xml_escape(title) .. '</text:p></text:index-title>'
    for _, entry in ipairs(entries) do
      local page = ''
      if entry.id ~= '' then
        page = '<text:tab/><text:bookmark-ref text:reference-format="page" text:ref-name="' ..
               xml_escape(entry.id) .. '"></text:bookmark-ref>'
      end
      body = body .. '<text:p text:style-name="Contents_20_' .. entry.level .. '">' .. xml_escape(entry.text) ..
             page .. '</text:p>'
    end
    return pandoc.RawBlock('opendocument',
      '<text:table-of-content text:protected="true" text:name="NVContents">' ..
      '<text:table-of-content-source text:outline-level="3"><text:index-title-template>' .. xml_escape(title) ..
      '</text:index-title-template>' .. templates .. '</text:table-of-content-source>' ..
      '<text:index-body>' .. body .. '</text:index-body></text:table-of-content>')
  end
  return pandoc.Para({pandoc.Strong({pandoc.Str(title)})})
end

local function styled(block, name)
  return block ~= nil and block.t == 'Div' and block.attributes['custom-style'] == name and #block.content == 1 and
         (block.content[1].t == 'Para' or block.content[1].t == 'Plain')
end

-- ODT: a description and its equation share one paragraph, the description set in its own text
-- style and ended by a line break. LibreOffice learns a formula's height only after it has placed
-- the page break, so a description kept with the next paragraph could stay behind alone.
local function join_descriptions(blocks)
  local out, i = pandoc.List(), 1
  while i <= #blocks do
    local block, following = blocks[i], blocks[i + 1]
    if styled(block, 'Calculation_20_Description') and styled(following, 'Calculation_20_Math') then
      local inlines = pandoc.List({pandoc.RawInline('opendocument', '<text:span text:style-name="NVDescription">')})
      inlines:extend(block.content[1].content)
      inlines:insert(pandoc.RawInline('opendocument', '</text:span>'))
      inlines:insert(pandoc.LineBreak())
      -- Display maths would be split off into a paragraph of its own again.
      for _, inline in ipairs(following.content[1].content) do
        if inline.t == 'Math' then inline = pandoc.Math('InlineMath', inline.text) end
        inlines:insert(inline)
      end
      out:insert(pandoc.Div({pandoc.Para(inlines)}, following.attr))
      i = i + 2
    else
      out:insert(block)
      i = i + 1
    end
  end
  return out
end

function Pandoc(doc)
  if odt then
    doc.blocks = doc.blocks:walk({
      Div = function(div)
        div.content = join_descriptions(div.content)
        return div
      end,
      Table = function(tbl)
        for _, body in ipairs(tbl.bodies) do
          for _, row in ipairs(body.body) do
            for _, cell in ipairs(row.cells) do cell.contents = join_descriptions(cell.contents) end
          end
        end
        return tbl
      end,
    })
  end
  -- Entries numbered as the headings are (1, 1.1, 1.1.1).
  local entries, counters = {}, {0, 0, 0, 0, 0, 0}
  doc.blocks:walk({
    Header = function(h)
      local number = ''
      if not h.classes:includes('unnumbered') then
        counters[h.level] = counters[h.level] + 1
        for level = h.level + 1, #counters do counters[level] = 0 end
        local parts = {}
        for level = 1, h.level do parts[level] = tostring(counters[level]) end
        number = table.concat(parts, '.') .. ' '
      end
      if h.level <= 3 then
        entries[#entries + 1] = {level = h.level, text = number .. pandoc.utils.stringify(h.content),
                                 id = h.identifier}
      end
    end,
  })
  doc.blocks = doc.blocks:walk({
    Div = function(div)
      if has_class(div, 'nv-toc') then return contents(div.attributes['title'] or 'Contents', entries) end
    end,
  })
  if odt then doc.blocks = join_descriptions(doc.blocks) end
  return doc
end
