"""Reads the table of ../shared/terrain/README.md: which elevation file each
location row uses, what the data is called and what its licence asks for.

That README is the input of record. A row whose file cell is empty ("—") has
no usable data yet; when a better file arrives, its README row names it and
re-running the generator picks it up.
"""

import re
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, Optional

TABLE_ROW = re.compile(r"^\|\s*(\d+)\s*\|")
COLUMNS = ("row", "landscape", "file", "data", "resolution", "licence", "notes")
NO_FILE = {"", "—", "-", "none"}


@dataclass(frozen=True)
class CatalogueEntry:
    row: int
    data_file: Optional[str]  # relative to the data folder
    data_description: str     # the README's data cell, as written
    licence: str              # the README's licence and credit cell, as written

    @property
    def data_name(self) -> str:
        """Short name of the data for the stage's source line, e.g. "SRTM
        3-arc-second": the data cell up to its first comma or parenthesis."""
        name = re.split(r",|\s\(", self.data_description, maxsplit=1)[0].strip()
        return re.sub(r"\s+terrain$", "", name, flags=re.IGNORECASE)

    @property
    def derived_credit(self) -> str:
        """Attribution built from the README alone, for data without a reviewed credit line."""
        return f"Elevation data: {self.data_description}; {self.licence.rstrip('.')}."


def _cell(text: str) -> str:
    return text.strip().replace("`", "")


def read_catalogue(readme: Path) -> Dict[int, CatalogueEntry]:
    entries = {}
    for line in readme.read_text(encoding="utf-8").splitlines():
        if not TABLE_ROW.match(line):
            continue
        cells = [_cell(c) for c in line.strip().strip("|").split("|")]
        if len(cells) < len(COLUMNS):
            raise ValueError(f"{readme}: table row with {len(cells)} cells: {line}")
        row = dict(zip(COLUMNS, cells))
        data_file = None if row["file"].lower() in NO_FILE else row["file"]
        number = int(row["row"])
        entries[number] = CatalogueEntry(number, data_file, row["data"], row["licence"])
    return entries
