"""The README's Python and Dask examples run as written and print what the
README says they print."""
import os
import re
import subprocess
import sys

import pytest

README = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "README.md")


def examples(section):
    text = open(README, encoding="utf-8").read()
    body = text.split(f"## {section}\n", 1)[1].split("\n## ", 1)[0]
    pairs = re.findall(r"```python\n(.*?)```\s*\n\s*prints\s*\n\s*```text\n(.*?)```", body, re.S)
    assert pairs, f"no example in '{section}'"
    return pairs


@pytest.mark.parametrize("section", ["From Python", "On a cluster (Dask)"])
def test_readme_examples(section, tmp_path, data_dir):
    for i, (code, expected) in enumerate(examples(section)):
        script = tmp_path / f"example{i}.py"
        script.write_text(code, encoding="utf-8")
        out = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True,
                             text=True, timeout=300)
        assert out.returncode == 0, out.stderr
        assert out.stdout == expected
