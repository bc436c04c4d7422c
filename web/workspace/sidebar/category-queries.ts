// The workspace's categories: one query and three writes, each applied to the cached list at once
// and rolled back (then refetched) when the data server refuses it.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { apiCreateCategory, apiDeleteCategory, apiListCategories, apiUpdateCategory } from "../../foundation/api-client";
import { beginListChange, rollbackListChange, type ListSnapshot } from "../../foundation/data-hooks";
import { queryKeys } from "../../foundation/query-cache";
import type { Category, CategoryUpdate } from "../../foundation/records";

export function useCategories(workspaceId: string) {
  return useQuery({
    queryKey: queryKeys.categories(workspaceId),
    queryFn: ({ signal }) => apiListCategories(workspaceId, signal),
    enabled: workspaceId !== "",
    staleTime: 30_000,
  });
}

export function useCategoryWrites(workspaceId: string) {
  const client = useQueryClient();
  const key = queryKeys.categories(workspaceId);
  const restore = (_error: unknown, _variables: unknown, change: ListSnapshot<Category> | undefined) => {
    rollbackListChange(client, change);
    void client.invalidateQueries({ queryKey: key, exact: true });
  };

  const create = useMutation({
    mutationFn: ({ name, parentId }: { name: string; parentId: string | null }) => apiCreateCategory(workspaceId, name, parentId),
    onMutate: ({ name, parentId }) => {
      const now = new Date().toISOString();
      const placeholder: Category = { id: `temp-${Date.now()}`, workspaceId, parentId, name, sortOrder: 0, createdAt: now, updatedAt: now };
      return beginListChange<Category>(client, key, (list) => [placeholder, ...list]);
    },
    onSuccess: (category) =>
      client.setQueryData<Category[]>(key, (list) => list?.map((item) => (item.id.startsWith("temp-") ? category : item))),
    onError: restore,
  });

  const update = useMutation({
    mutationFn: ({ categoryId, data }: { categoryId: string; data: CategoryUpdate }) => apiUpdateCategory(categoryId, data),
    onMutate: ({ categoryId, data }) =>
      beginListChange<Category>(client, key, (list) =>
        list.map((item) => (item.id === categoryId ? { ...item, ...data, updatedAt: new Date().toISOString() } : item)),
      ),
    onSuccess: (category) => client.setQueryData<Category[]>(key, (list) => list?.map((item) => (item.id === category.id ? category : item))),
    onError: restore,
  });

  const remove = useMutation({
    mutationFn: (categoryId: string) => apiDeleteCategory(categoryId),
    onMutate: (categoryId) => beginListChange<Category>(client, key, (list) => list.filter((item) => item.id !== categoryId)),
    onError: restore,
    // The server detached the category's projects and gave its children to its parent; only fresh
    // lists show where they went.
    onSettled: () =>
      Promise.all([
        client.invalidateQueries({ queryKey: queryKeys.projects(workspaceId), exact: true }),
        client.invalidateQueries({ queryKey: key, exact: true }),
      ]),
  });

  return {
    createCategory: (name: string, parentId: string | null = null) => create.mutateAsync({ name, parentId }).catch(() => null),
    renameCategory: (categoryId: string, name: string) => update.mutateAsync({ categoryId, data: { name } }).catch(() => null),
    deleteCategory: (categoryId: string) => remove.mutateAsync(categoryId).catch(() => null),
  };
}
