"""The generator is deterministic and the committed source is its output."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from tests.support import (GENERATOR, SHARED_TERRAIN, TERRAIN_SOURCE_DIR, decode_asset,
                           read_committed_assets)

GENERATED_FILES = ("TerrainAssets.h", "TerrainAssets.cpp")


def run_generator(out_dir: Path, hash_seed: str, *extra: str) -> None:
    # Different hash seeds would expose any dependence on set or dict order.
    environment = dict(os.environ, PYTHONHASHSEED=hash_seed)
    subprocess.run([sys.executable, str(GENERATOR), "--data", str(SHARED_TERRAIN), "--out", str(out_dir), *extra],
                   check=True, env=environment, stdout=subprocess.DEVNULL)


class DeterminismTest(unittest.TestCase):
    def test_two_runs_give_the_committed_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            first, second, svg_dir = Path(folder, "first"), Path(folder, "second"), Path(folder, "svg")
            run_generator(first, "1")
            run_generator(second, "2", "--svg-dir", str(svg_dir))
            for name in GENERATED_FILES:
                with self.subTest(name):
                    generated = (first / name).read_bytes()
                    self.assertEqual(generated, (second / name).read_bytes())
                    self.assertEqual(generated, (TERRAIN_SOURCE_DIR / name).read_bytes(),
                                     "committed source is stale: rerun the generator")

            svg_files = sorted(svg_dir.glob("*.svg"))
            self.assertEqual(len(svg_files), 17)
            for svg_file, asset in zip(svg_files, read_committed_assets()):
                with self.subTest(svg_file.name):
                    self.assertEqual(svg_file.read_bytes(), decode_asset(asset))


if __name__ == "__main__":
    unittest.main()
