"""Fault-tolerant text search and editing for automated coding agents."""

from tavrell_search import _tavrell_search
from tavrell_search._tavrell_search import *  # noqa: F401,F403
from tavrell_search._files import EditResult, FileEncodingError, edit_file
from tavrell_search._patch import PatchFormatError, PatchHunkResult, PatchResult, apply_patch
from tavrell_search._tree import TreePatchResult, apply_patch_to_tree

__all__ = list(_tavrell_search.__all__) + [
    "edit_file",
    "EditResult",
    "FileEncodingError",
    "apply_patch",
    "PatchResult",
    "PatchHunkResult",
    "PatchFormatError",
    "apply_patch_to_tree",
    "TreePatchResult",
]
